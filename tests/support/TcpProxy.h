#pragma once
#include <atomic>
#include <list>
#include <mutex>
#include <thread>

namespace testenv {

// A relay on a local port in front of a PostgreSQL server, for servers that misbehave on the
// wire. Slow: every new connection waits before it reaches the server. SilentAfterLogOn: bytes
// pass until the server's first ReadyForQuery, then nothing passes either way while the
// connections stay open.
class TcpProxy {
public:
    enum class Mode { Slow, SilentAfterLogOn };
    TcpProxy(int targetPort, Mode mode, int delayMs = 0);
    ~TcpProxy();
    TcpProxy(const TcpProxy &) = delete;
    TcpProxy &operator=(const TcpProxy &) = delete;

    int port() const { return m_port; }

private:
    void acceptLoop();
    void relay(int client);
    bool stopping() const { return m_stop.load(); }

    int m_targetPort;
    Mode m_mode;
    int m_delayMs;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1}; // written when the proxy goes away
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
    std::mutex m_mutex;
    std::list<std::thread> m_relays;
};

} // namespace testenv
