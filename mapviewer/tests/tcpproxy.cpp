// SPDX-License-Identifier: MIT
#include "tcpproxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <utility>

// Relays loopback connections to the given server ports, with one thread accepting and one more
// for each connection. accept() pairs the client with a server socket and starts relay(), which
// copies both ways until a side closes or m_stop is set. The mutex guards the list of connections
// and the recorded client bytes; the public switches are atomics that a test may change while
// bytes flow. Sockets stay open until the destructor has joined their threads.
struct TcpProxy::Connection
{
    int client = -1;
    int server = -1;
    QByteArray sent;
    std::thread thread;
};

namespace {

sockaddr_in loopback(unsigned int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    return address;
}

int connectTo(unsigned int port)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(port);
    if (server >= 0
        && ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0)
        return server;
    if (server >= 0)
        ::close(server);
    return -1;
}

bool sendAll(int socket, const char *bytes, qsizetype count)
{
    while (count > 0) {
        // send() may take fewer bytes than offered, hence the loop. MSG_NOSIGNAL turns a closed
        // peer into an error return, where SIGPIPE would end the test program.
        const ssize_t sent = ::send(socket, bytes, static_cast<size_t>(count), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        bytes += sent;
        count -= sent;
    }
    return true;
}

// The greeting's capabilities without CLIENT_SSL (0x800): protocol version, the server's
// version up to its NUL, thread id, 8 bytes of scramble and a filler come first.
void stripTlsFrom(QByteArray &greeting)
{
    // The search starts at 5, past the 4-byte packet header and the protocol version. With the
    // version "11.4" the NUL is at 9, so the capabilities start at 9 + 1 + 4 + 8 + 1 = 23.
    const qsizetype versionEnd = greeting.indexOf('\0', 5);
    const qsizetype capabilities = versionEnd + 1 + 4 + 8 + 1;
    // The flags are little-endian, so 0x800 is bit 0x08 of their second byte, at 24 in that
    // example. A greeting too short to hold it is left as it is.
    if (versionEnd > 0 && capabilities + 1 < greeting.size())
        greeting[capabilities + 1] = static_cast<char>(greeting[capabilities + 1] & ~0x08);
}

} // namespace

TcpProxy::TcpProxy(unsigned int serverPort)
    : TcpProxy(std::vector<unsigned int> { serverPort })
{}

TcpProxy::TcpProxy(std::vector<unsigned int> serverPorts)
    : m_serverPorts(std::move(serverPorts))
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose a free one; getsockname() then tells which. On a failure port
    // stays 0 and no acceptor runs.
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 16) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        return;
    port = ntohs(address.sin_port);
    m_acceptor = std::thread([this] { accept(); });
}

TcpProxy::~TcpProxy()
{
    // The loops see the flag after a poll timeout at the latest when idle. The acceptor is joined
    // first, so the list can no longer grow and is walked without the lock; a relay is joined
    // before its sockets are closed under it.
    m_stop = true;
    if (m_acceptor.joinable())
        m_acceptor.join();
    for (const std::unique_ptr<Connection> &connection : m_connections) {
        connection->thread.join();
        ::close(connection->client);
        if (connection->server >= 0)
            ::close(connection->server);
    }
    if (m_listener >= 0)
        ::close(m_listener);
}

QByteArray TcpProxy::sentBy(int connection) const
{
    const std::lock_guard lock(m_mutex);
    return connection < static_cast<int>(m_connections.size()) ? m_connections[connection]->sent
                                                               : QByteArray();
}

int TcpProxy::connections() const
{
    const std::lock_guard lock(m_mutex);
    return static_cast<int>(m_connections.size());
}

void TcpProxy::accept()
{
    while (!m_stop) {
        // The timeout of 50 ms lets the loop look at m_stop even when no client comes.
        pollfd waiting { m_listener, POLLIN, 0 };
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0)
            continue;
        auto connection = std::make_unique<Connection>();
        connection->client = client;
        // Held until the relay thread is stored, so connections() and sentBy() see a connection
        // only once it is complete.
        const std::lock_guard lock(m_mutex);
        const int index = static_cast<int>(m_connections.size());
        // With two ports, connections 0, 1, 2 go to the first, the second and the first again. A
        // failed connect leaves -1 here, and relay() then just hangs up on the client.
        connection->server
            = connectTo(m_serverPorts[static_cast<std::size_t>(index) % m_serverPorts.size()]);
        // The reference stays valid when the vector grows, since the vector holds pointers to the
        // connections.
        Connection &started = *connection;
        m_connections.push_back(std::move(connection));
        started.thread = std::thread([this, &started, index] { relay(started, index); });
    }
}

void TcpProxy::relay(Connection &connection, int index)
{
    QByteArray greeting;
    bool greetingPassed = false;
    qint64 passed = 0;
    // Passes on what the server sent, at the pace asked for.
    const auto pass = [&](const QByteArray &bytes) {
        for (qsizetype at = 0; at < bytes.size() && !m_stop;) {
            const int trickle = trickleFrom;
            // With trickleFrom at 100 and 250 bytes to pass, the first step sends 100 at once, and
            // the steps after it one byte each. passed counts per connection, so each has its own
            // allowance.
            const qsizetype count = trickle < 0 || passed + (bytes.size() - at) <= trickle
                ? bytes.size() - at
                : passed < trickle ? trickle - passed
                                   : 1;
            if (!sendAll(connection.client, bytes.constData() + at, count))
                return false;
            at += count;
            passed += count;
            const auto heldBack = [&] { return trickle >= 0 && passed > trickle && !m_stop; };
            // Half a second in slices of 50 ms, so that the destructor need not wait out the whole
            // pause.
            for (int waited = 0; heldBack() && waited < 500; waited += 50)
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    };
    char buffer[16384];
    while (connection.server >= 0 && !m_stop) {
        pollfd waits[2] = { { connection.client, POLLIN, 0 }, { connection.server, POLLIN, 0 } };
        if (::poll(waits, 2, 50) <= 0)
            continue;
        // Any event counts, not just POLLIN: a hang-up or an error also has to reach recv(), whose
        // result then ends the loop.
        if (waits[0].revents != 0) {
            const ssize_t count = ::recv(connection.client, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            {
                const std::lock_guard lock(m_mutex);
                connection.sent.append(buffer, count);
            }
            if (!sendAll(connection.server, buffer, count))
                break;
        }
        if (waits[1].revents != 0) {
            const ssize_t count = ::recv(connection.server, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            // The bytes are read and dropped, not held back, so clearing the switch later does not
            // bring them back.
            if (index == 0 && silenceFirst)
                continue;
            QByteArray bytes(buffer, count);
            if (!greetingPassed) {
                greeting += bytes;
                const auto byte = [&](int i) { return static_cast<uchar>(greeting[i]); };
                // The packet header gives the payload's length in three bytes, lowest first; -1
                // while the header is incomplete.
                const qsizetype length
                    = greeting.size() < 4 ? -1 : (byte(0) | byte(1) << 8 | byte(2) << 16);
                // A greeting may arrive in pieces, and its flags can be cleared only before it is
                // passed on. With a length of 74, it is held until 78 bytes are there.
                if (length < 0 || greeting.size() < 4 + length)
                    continue;
                if (stripTls)
                    stripTlsFrom(greeting);
                bytes = greeting;
                greetingPassed = true;
            }
            if (!pass(bytes))
                break;
        }
    }
    ::shutdown(connection.client, SHUT_RDWR);
}
