/*
 * Relays bytes between local clients and a server, one thread for each accepted connection, and
 * delays or swallows them according to the mode. The acceptor and the relays block in poll without
 * a time limit once they are relaying, so each also watches the read end of one pipe. The
 * destructor sets the stop flag, writes a byte to that pipe and joins the threads before it closes
 * the shared descriptors.
 */
#include "support/TcpProxy.h"
#include <QtGlobal>
#include <arpa/inet.h>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace testenv {

namespace {

int listenOnLoopback(int *port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(fd, 64) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) != 0)
        qFatal("testenv: cannot listen on a local port");
    *port = ntohs(address.sin_port);
    return fd;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(quint16(port));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sendAll(int fd, const char *data, ssize_t size)
{
    while (size > 0) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL makes a closed peer an
        // error return here and not a SIGPIPE that would end the test program.
        const ssize_t sent = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        data += sent;
        size -= sent;
    }
    return true;
}

} // namespace

TcpProxy::TcpProxy(int targetPort, Mode mode, int delayMs) : m_targetPort(targetPort), m_mode(mode), m_delayMs(delayMs)
{
    // Everything the threads read, the port and the pipe included, is set before the acceptor
    // starts.
    m_listen = listenOnLoopback(&m_port);
    if (::pipe(m_wake) != 0)
        qFatal("testenv: no pipe");
    m_acceptor = std::thread([this] { acceptLoop(); });
}

TcpProxy::~TcpProxy()
{
    m_stop.store(true);
    const char byte = 0;
    // One byte wakes every thread: nobody reads it, so the pipe stays readable for each poll.
    [[maybe_unused]] const ssize_t written = ::write(m_wake[1], &byte, 1);
    // The acceptor is joined first; after that no relay can be added, and the list can be walked
    // without the lock.
    m_acceptor.join();
    for (std::thread &t : m_relays)
        t.join();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

void TcpProxy::acceptLoop()
{
    while (!stopping()) {
        pollfd fds[2] = {{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) <= 0 || (fds[1].revents & POLLIN))
            break;
        const int client = ::accept(m_listen, nullptr, nullptr);
        if (client < 0)
            continue;
        const std::lock_guard lock(m_mutex);
        m_relays.emplace_back([this, client] { relay(client); });
    }
}

void TcpProxy::relay(int client)
{
    if (m_mode == Mode::Slow) {
        pollfd wake{m_wake[0], POLLIN, 0};
        // The pipe doubles as an interruptible sleep: 0 means the delay ran out and the relay goes
        // on, anything else ends the connection. The client is already connected to the proxy
        // while it waits.
        if (::poll(&wake, 1, m_delayMs) != 0) {
            ::close(client);
            return;
        }
    }
    const int server = connectTo(m_targetPort);
    if (server < 0) {
        ::close(client);
        return;
    }
    bool silent = false;
    std::string fromServer; // the last bytes seen, to find ReadyForQuery across reads
    char buffer[65536];
    while (!stopping()) {
        pollfd fds[3] = {{client, POLLIN, 0}, {server, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        if (::poll(fds, 3, -1) <= 0 || (fds[2].revents & POLLIN))
            break;
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            // Once silent, the client's bytes are still read but dropped, so its sends do not
            // block and its closing is noticed.
            if (!silent && !sendAll(server, buffer, n))
                break;
        }
        if (fds[1].revents & (POLLIN | POLLHUP | POLLERR)) {
            const ssize_t n = ::recv(server, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            if (silent)
                continue;
            if (!sendAll(client, buffer, n))
                break;
            if (m_mode == Mode::SilentAfterLogOn) {
                // ReadyForQuery: 'Z', length 5, the transaction status.
                fromServer.append(buffer, size_t(n));
                // The bytes holding ReadyForQuery have already gone to the client, so its log-on
                // completes before the silence begins.
                if (fromServer.find(std::string("Z\0\0\0\5", 5)) != std::string::npos)
                    silent = true;
                // The five-byte mark can be split between two reads, say three bytes and two.
                // Keeping the last 16 bytes lets the next search find it without storing the whole
                // stream.
                if (fromServer.size() > 16)
                    fromServer.erase(0, fromServer.size() - 16);
            }
        }
    }
    ::close(server);
    ::close(client);
}

} // namespace testenv
