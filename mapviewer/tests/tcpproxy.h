// SPDX-License-Identifier: MIT
#pragma once

// A man in the middle on 127.0.0.1: each connection it takes is passed on to the server at a
// port of 127.0.0.1, and what the server sends back can be tampered with on the way, as anyone
// on the network path can. What each client sent is written down. Given several ports, it
// passes each new connection on to the next of them in turn, as a round-robin balancer does.

#include <QByteArray>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class TcpProxy
{
public:
    explicit TcpProxy(unsigned int serverPort);
    explicit TcpProxy(std::vector<unsigned int> serverPorts);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    // Where the clients connect; 0 when the proxy could not listen.
    unsigned int port = 0;
    // Clears CLIENT_SSL in the server's greeting: the server offers no TLS, it seems.
    std::atomic<bool> stripTls = false;
    // The server's bytes from this one on go out one every half second; -1: as they come.
    std::atomic<int> trickleFrom = -1;
    // The first connection gets nothing more of the server's from now on.
    std::atomic<bool> silenceFirst = false;

    // The bytes the client of the connection (counted from 0) sent, so far.
    QByteArray sentBy(int connection) const;
    int connections() const;

private:
    struct Connection;
    void accept();
    void relay(Connection &connection, int index);

    std::vector<unsigned int> m_serverPorts;
    int m_listener = -1;
    std::atomic<bool> m_stop = false;
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<Connection>> m_connections;
    std::thread m_acceptor;
};
