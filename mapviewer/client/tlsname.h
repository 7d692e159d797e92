// SPDX-License-Identifier: MIT
#pragma once

// With tls=verify the server's certificate must be made out for the host of the settings.
// Connector/C 3.3 checks that itself. Connector/C 3.4 checks the name only for peers it does
// not take for local ones: for 127.0.0.1 and ::1 a certificate of any name it trusts passes.
// For that library this check takes the verification over, through its verification callback,
// and does it in full: the chain to the authority, the certificate's period, and the name (the
// DNS and IP entries of its subjectAltName, as RFC 6125 says), during the TLS handshake, before
// anything of the login goes out.

#include <mysql.h>

#include <QByteArray>
#include <QString>

namespace kartimo {

class PeerNameCheck
{
public:
    // Set up on the connection, for the connect to come in this thread, to the host.
    PeerNameCheck(MYSQL *mysql, const QString &host);
    ~PeerNameCheck();
    PeerNameCheck(const PeerNameCheck &) = delete;
    PeerNameCheck &operator=(const PeerNameCheck &) = delete;

    // Why the connect must not be made: the library would not check the name and this check
    // cannot stand in for it. Empty when it may be made.
    const QString &refusal() const { return m_refusal; }
    // The certificate was refused during the connect: it is not made out for the host.
    bool nameRefused() const { return m_nameRefused; }

private:
    friend struct PeerNameCallback;
    QByteArray m_host;
    QString m_refusal;
    bool m_active = false;
    bool m_nameRefused = false;
};

} // namespace kartimo
