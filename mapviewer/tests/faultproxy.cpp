// SPDX-License-Identifier: MIT
#include "faultproxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

namespace {

// Relays one TCP connection at a time between a client and a server on the loopback address, and
// closes both sides once the server's byte allowance is used up. The constructor binds a port and
// starts a thread on run(), which accepts a client and stays in relay() until that connection
// ends. Both poll the stop pipe beside their sockets, so the destructor can wake the thread
// wherever it waits.
sockaddr_in loopback(unsigned int port)
{
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

} // namespace

FaultProxy::FaultProxy(unsigned int serverPort, std::int64_t serverBytes)
    : m_serverPort(serverPort)
    , m_serverBytes(serverBytes)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address = loopback(0);
    socklen_t length = sizeof address;
    // Binding to port 0 lets the kernel choose a free port, so getsockname has to read the real
    // one back.
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr *>(&address), length) != 0
        || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr *>(&address), &length) != 0
        || ::pipe2(m_stop, O_CLOEXEC) != 0)
        throw std::runtime_error("the fault proxy cannot listen");
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy()
{
    const char stop = 0;
    // Nobody reads this byte, so the pipe stays readable: it ends the poll in relay() and then the
    // one in run().
    [[maybe_unused]] const ssize_t written = ::write(m_stop[1], &stop, 1);
    m_thread.join();
    ::close(m_listener);
    ::close(m_stop[0]);
    ::close(m_stop[1]);
}

void FaultProxy::run()
{
    for (;;) {
        pollfd waits[2] = { { m_listener, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        // After EINTR the revents are still 0 from the initialiser, so the round does nothing and
        // polls again.
        if (::poll(waits, 2, -1) < 0 && errno != EINTR)
            return;
        if (waits[1].revents)
            return;
        if (waits[0].revents) {
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                relay(client);
                ::close(client);
            }
        }
    }
}

void FaultProxy::relay(int client)
{
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const sockaddr_in address = loopback(m_serverPort);
    if (server < 0
        || ::connect(server, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        if (server >= 0)
            ::close(server);
        return;
    }
    std::int64_t passed = 0;
    char buffer[16384];
    for (;;) {
        pollfd waits[3]
            = { { client, POLLIN, 0 }, { server, POLLIN, 0 }, { m_stop[0], POLLIN, 0 } };
        if (::poll(waits, 3, -1) < 0 && errno != EINTR)
            break;
        if (waits[2].revents)
            break;
        if (waits[0].revents) {
            const ssize_t got = ::read(client, buffer, sizeof buffer);
            if (got <= 0 || ::write(server, buffer, static_cast<std::size_t>(got)) != got)
                break;
        }
        if (waits[1].revents) {
            // Never reads past the cut: with m_serverBytes 20000 and a full first read of 16384,
            // the next read asks for at most 3616.
            const std::int64_t room = m_serverBytes - passed;
            const ssize_t got = ::read(server, buffer,
                static_cast<std::size_t>(std::min<std::int64_t>(room, sizeof buffer)));
            if (got <= 0 || ::write(client, buffer, static_cast<std::size_t>(got)) != got)
                break;
            passed += got;
            if (passed >= m_serverBytes) {
                // Counted before either socket is closed, so a client that sees the connection end
                // finds the cut in cuts(). Other ways out of the loop do not count.
                ++m_cuts;
                break;
            }
        }
    }
    ::close(server);
}
