// SPDX-License-Identifier: MIT
#pragma once

// A relay on 127.0.0.1 in front of a server that loses the connection in the middle of an
// answer: it passes what the client sends and the first bytes of what the server sends, then
// closes both sides. One connection at a time, on a thread of its own.

#include <atomic>
#include <cstdint>
#include <thread>

class FaultProxy
{
public:
    // The server's answers are cut after serverBytes bytes on each connection.
    FaultProxy(unsigned int serverPort, std::int64_t serverBytes);
    ~FaultProxy();
    FaultProxy(const FaultProxy &) = delete;
    FaultProxy &operator=(const FaultProxy &) = delete;

    unsigned int port() const { return m_port; }
    // Connections whose answer was cut so far.
    int cuts() const { return m_cuts; }

private:
    void run();
    void relay(int client);

    unsigned int m_serverPort = 0;
    std::int64_t m_serverBytes = 0;
    int m_listener = -1;
    int m_stop[2] = { -1, -1 };
    unsigned int m_port = 0;
    std::atomic<int> m_cuts = 0;
    std::thread m_thread;
};
