#pragma once

namespace testenv {

// A local TCP port that completes every connection and never says a word: the kernel accepts
// on the listening socket's behalf and nobody reads or writes.
class SilentServer {
public:
    SilentServer();
    ~SilentServer();
    SilentServer(const SilentServer &) = delete;
    SilentServer &operator=(const SilentServer &) = delete;

    int port() const { return m_port; }

private:
    int m_socket = -1;
    int m_port = 0;
};

} // namespace testenv
