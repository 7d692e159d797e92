// SPDX-License-Identifier: MIT
#include "tlsname.h"

#include "connector.h"

#include <arpa/inet.h>
#include <dlfcn.h>
#include <netinet/in.h>

#include <QByteArrayView>

namespace kartimo {

namespace {

// The option of Connector/C 3.4 that hands the verification of the server's certificate to a
// function of the caller's: the next after MARIADB_OPT_BULK_UNIT_RESULTS, the last of 3.3's
// options being MARIADB_OPT_SERVER_PLUGINS.
constexpr auto kVerificationCallback = static_cast<mysql_option>(MARIADB_OPT_SERVER_PLUGINS + 2);
constexpr unsigned long kFirstWithCallback = 30400;

// The start of the library's TLS container, which it hands to the callback: the TLS library's
// session is its third member.
struct TlsContainer
{
    void *data;
    void *pvio;
    void *session;
};
using Verification = int (*)(TlsContainer *tls, unsigned int flags);

// What is used of OpenSSL, which the library stands on: opened by it, so only looked up here.
struct OpenSsl
{
    long (*SSL_get_verify_result)(const void *ssl) = nullptr;
    void *(*SSL_get1_peer_certificate)(const void *ssl) = nullptr;
    int (*X509_check_host)(
        void *x509, const char *name, std::size_t length, unsigned int flags, char **peer)
        = nullptr;
    int (*X509_check_ip_asc)(void *x509, const char *address, unsigned int flags) = nullptr;
    void (*X509_free)(void *x509) = nullptr;
    bool complete = false;
};

constexpr long kVerifiedChain = 0; // X509_V_OK
// RFC 6125: a wildcard only as the whole of the left-most label.
constexpr unsigned int kNoPartialWildcards = 0x4; // X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS

template<typename Function> bool find(void *library, Function &function, const char *name)
{
    function = reinterpret_cast<Function>(library ? dlsym(library, name) : nullptr);
    return function != nullptr;
}

const OpenSsl &openSsl()
{
    static const OpenSsl functions = [] {
        OpenSsl f;
        // Already there with the client library; never closed, as that is not.
        void *const ssl = dlopen("libssl.so.3", RTLD_NOW | RTLD_NOLOAD);
        void *const crypto = dlopen("libcrypto.so.3", RTLD_NOW | RTLD_NOLOAD);
        f.complete = find(ssl, f.SSL_get_verify_result, "SSL_get_verify_result")
            && find(ssl, f.SSL_get1_peer_certificate, "SSL_get1_peer_certificate")
            && find(crypto, f.X509_check_host, "X509_check_host")
            && find(crypto, f.X509_check_ip_asc, "X509_check_ip_asc")
            && find(crypto, f.X509_free, "X509_free");
        return f;
    }();
    return functions;
}

bool isAddress(const QByteArray &host)
{
    unsigned char address[16];
    return inet_pton(AF_INET, host.constData(), address) == 1
        || inet_pton(AF_INET6, host.constData(), address) == 1;
}

// The addresses the library takes for a local peer, whose certificate's name it leaves alone.
bool isLoopback(const QByteArray &host)
{
    in_addr v4 {};
    in6_addr v6 {};
    return (inet_pton(AF_INET, host.constData(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127)
        || (inet_pton(AF_INET6, host.constData(), &v6) == 1 && IN6_IS_ADDR_LOOPBACK(&v6));
}

// The check of the connect under way in this thread.
thread_local PeerNameCheck *t_check = nullptr;

} // namespace

struct PeerNameCallback
{
    // 0: the certificate is trusted, in its period, and made out for the host.
    static int verify(TlsContainer *tls, unsigned int /*flags*/)
    {
        PeerNameCheck *const check = t_check;
        const OpenSsl &ssl = openSsl();
        if (!check || !tls || !tls->session || !ssl.complete)
            return 1;
        void *const certificate = ssl.SSL_get1_peer_certificate(tls->session);
        if (!certificate)
            return 1;
        // The chain as the handshake checked it against the authorities given to the library,
        // the period included.
        bool trusted = ssl.SSL_get_verify_result(tls->session) == kVerifiedChain;
        if (trusted) {
            const QByteArray &host = check->m_host;
            // An address only against the certificate's IP entries, a name against its DNS
            // entries (its common name only where it has none).
            const bool named = isAddress(host)
                ? ssl.X509_check_ip_asc(certificate, host.constData(), 0) == 1
                : ssl.X509_check_host(certificate, host.constData(), std::size_t(host.size()),
                      kNoPartialWildcards, nullptr)
                    == 1;
            check->m_nameRefused = !named;
            trusted = named;
        }
        ssl.X509_free(certificate);
        return trusted ? 0 : 1;
    }
};

PeerNameCheck::PeerNameCheck(MYSQL *mysql, const QString &host)
    : m_host(host.toUtf8())
{
    const Connector &c = connector();
    if (c.mysql_get_client_version() < kFirstWithCallback)
        return;
    const char *library = nullptr;
    const bool openSslUnderneath = c.mariadb_get_infov(nullptr, MARIADB_TLS_LIBRARY, &library) == 0
        && library && QByteArrayView(library).startsWith("OpenSSL") && openSsl().complete;
    const Verification verification = &PeerNameCallback::verify;
    if (openSslUnderneath && c.mysql_optionsv(mysql, kVerificationCallback, verification) == 0) {
        m_active = true;
        t_check = this;
        return;
    }
    // Elsewhere the library checks the name itself.
    if (!isLoopback(m_host))
        return;
    m_refusal = QStringLiteral("Die Client-Bibliothek prüft für die Adresse „%1“ nicht, ob das "
                               "Zertifikat des Servers für sie ausgestellt ist; die Einstellung "
                               "tls=verify verlangt es. Tragen Sie als host den Namen ein, für "
                               "den das Zertifikat ausgestellt ist")
                    .arg(host);
}

PeerNameCheck::~PeerNameCheck()
{
    if (m_active && t_check == this)
        t_check = nullptr;
}

} // namespace kartimo
