#include "faultproxy.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

namespace testenv {
namespace {

constexpr unsigned kClientCompress = 0x20;

int listenOnLoopback(int* port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
        throw std::runtime_error("fault proxy: cannot listen on 127.0.0.1");
    *port = ntohs(a.sin_port);
    return fd;
}

int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(quint16(port));
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

bool writeAll(int fd, const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::send(fd, data, size_t(size), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= n;
    }
    return true;
}

unsigned le3(const QByteArray& b, qsizetype at)
{
    return unsigned(quint8(b[at])) | unsigned(quint8(b[at + 1])) << 8 | unsigned(quint8(b[at + 2])) << 16;
}

} // namespace

struct FaultProxy::Session
{
    int client = -1;
    int server = -1;
    QByteArray fromClient; // client bytes not yet forwarded (an incomplete packet)
    QByteArray fromServer; // server bytes of the login, parsed for its end
    int loginPackets = 0;  // client packets of the login
    bool compress = false; // the client asked for the compressed protocol
    bool loggedIn = false; // from here on the client sends commands
    bool cutOnAnswer = false;
    bool stalled = false;
    QByteArray held; // what a stalled session keeps from the server

    void close()
    {
        for (int* fd : {&client, &server})
            if (*fd >= 0) {
                ::shutdown(*fd, SHUT_RDWR);
                ::close(*fd);
                *fd = -1;
            }
    }
    bool closed() const { return client < 0; }
};

FaultProxy::FaultProxy(const db::Settings& server) : m_server(server)
{
    m_listen = listenOnLoopback(&m_port);
    if (::pipe2(m_wake, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("fault proxy: no pipe");
    m_thread = std::thread([this] { run(); });
}

FaultProxy::~FaultProxy()
{
    m_stop = true;
    wake();
    m_thread.join();
    {
        std::lock_guard lock(m_mutex);
        m_syncDone = m_syncWanted;
    }
    m_synced.notify_all();
    for (auto& s : m_sessions)
        s->close();
    ::close(m_listen);
    ::close(m_wake[0]);
    ::close(m_wake[1]);
}

db::Settings FaultProxy::settings() const
{
    db::Settings s = m_server;
    s.host = QStringLiteral("127.0.0.1");
    s.port = m_port;
    return s;
}

void FaultProxy::sync()
{
    std::unique_lock lock(m_mutex);
    const long wanted = ++m_syncWanted;
    lock.unlock();
    wake();
    lock.lock();
    m_synced.wait(lock, [&] { return m_syncDone >= wanted; });
}

int FaultProxy::commands()
{
    sync();
    return m_commands;
}

void FaultProxy::resetCount()
{
    sync();
    m_commands = 0;
}

void FaultProxy::arm(Fault fault, int n)
{
    sync();
    std::lock_guard lock(m_mutex);
    m_armed = true;
    m_fault = fault;
    m_at = m_commands + n;
    m_fired = false;
    m_released = false;
}

void FaultProxy::disarm()
{
    sync();
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        m_released = true;
    }
    wake();
}

void FaultProxy::wake()
{
    const char c = 0;
    [[maybe_unused]] const ssize_t n = ::write(m_wake[1], &c, 1);
}

void FaultProxy::run()
{
    while (!m_stop) {
        std::vector<pollfd> fds{{m_listen, POLLIN, 0}, {m_wake[0], POLLIN, 0}};
        std::vector<std::pair<Session*, bool>> owners;
        bool release = false;
        {
            std::lock_guard lock(m_mutex);
            release = m_released;
            m_released = false;
        }
        for (auto& s : m_sessions) {
            if (s->stalled && release) {
                s->stalled = false;
                if (!writeAll(s->server, s->fromClient.constData(), s->fromClient.size()) ||
                    !writeAll(s->client, s->held.constData(), s->held.size()))
                    s->close();
                s->fromClient.clear();
                s->held.clear();
            }
            if (s->closed())
                continue;
            fds.push_back({s->client, POLLIN, 0});
            owners.emplace_back(s.get(), true);
            fds.push_back({s->server, POLLIN, 0});
            owners.emplace_back(s.get(), false);
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0 && errno != EINTR)
            break;
        // Data the client sent before a sync() request is readable in this round.
        long syncWanted = 0;
        {
            std::lock_guard lock(m_mutex);
            syncWanted = m_syncWanted;
        }
        if (fds[1].revents) {
            char buf[64];
            while (::read(m_wake[0], buf, sizeof buf) > 0) {
            }
        }
        if (fds[0].revents & POLLIN) {
            const int client = ::accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0) {
                auto s = std::make_unique<Session>();
                s->client = client;
                s->server = connectTo(m_server.port);
                if (s->server < 0)
                    s->close();
                m_sessions.push_back(std::move(s));
            }
        }
        for (size_t i = 2; i < fds.size(); ++i) {
            Session& s = *owners[i - 2].first;
            if (!s.closed() && (fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                pump(s, owners[i - 2].second);
        }
        std::erase_if(m_sessions, [](const auto& s) { return s->closed(); });
        {
            std::lock_guard lock(m_mutex);
            m_syncDone = syncWanted;
        }
        m_synced.notify_all();
    }
}

void FaultProxy::pump(Session& s, bool fromClient)
{
    char buf[65536];
    const ssize_t n = ::recv(fromClient ? s.client : s.server, buf, sizeof buf, 0);
    if (n <= 0) {
        if (n < 0 && errno == EINTR)
            return;
        s.close();
        return;
    }
    if (!fromClient) {
        if (s.cutOnAnswer) {
            s.close();
            return;
        }
        if (s.stalled) {
            s.held.append(buf, n);
            return;
        }
        if (!s.loggedIn && s.loginPackets > 0) {
            // The login ends with the server's OK packet; the compressed framing starts after it.
            s.fromServer.append(buf, n);
            while (s.fromServer.size() >= 4 && s.fromServer.size() >= 4 + qsizetype(le3(s.fromServer, 0))) {
                const qsizetype size = 4 + le3(s.fromServer, 0);
                if (size > 4 && s.fromServer[4] == 0)
                    s.loggedIn = true;
                s.fromServer.remove(0, size);
            }
        }
        if (!writeAll(s.client, buf, n))
            s.close();
        return;
    }

    s.fromClient.append(buf, n);
    if (s.stalled)
        return;
    for (;;) {
        const qsizetype header = s.loggedIn && s.compress ? 7 : 4;
        if (s.fromClient.size() < header)
            return;
        const qsizetype size = header + le3(s.fromClient, 0);
        if (s.fromClient.size() < size)
            return;
        if (!s.loggedIn) {
            if (s.loginPackets++ == 0 && size >= 8)
                s.compress = (quint8(s.fromClient[4]) & kClientCompress) != 0;
        } else {
            const int command = ++m_commands;
            std::lock_guard lock(m_mutex);
            if (m_armed && command == m_at) {
                m_armed = false;
                m_fired = true;
                switch (m_fault) {
                case Fault::CutBefore:
                    s.close();
                    return;
                case Fault::CutAfter:
                    s.cutOnAnswer = true;
                    break;
                case Fault::Stall:
                    s.stalled = true;
                    return;
                }
            }
        }
        if (!writeAll(s.server, s.fromClient.constData(), size)) {
            s.close();
            return;
        }
        s.fromClient.remove(0, size);
    }
}

} // namespace testenv
