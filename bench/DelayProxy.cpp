#include "DelayProxy.h"

#include <QFile>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <list>
#include <vector>

namespace korvane::bench {

namespace {

using Clock = std::chrono::steady_clock;

// Read at once from one side; what one direction may hold before the proxy stops reading
// that side, so that a large answer is passed on as fast as the reader takes it and no
// faster, in bounded memory.
constexpr size_t kReadBytes = 256 * 1024;
constexpr size_t kHeldBytes = 16 * 1024 * 1024;

struct Piece {
    Clock::time_point due;
    std::vector<char> bytes;
    size_t sent = 0;
};

// One direction of a connection: what was read from one side, waiting to go to the other.
struct Direction {
    std::deque<Piece> held;
    size_t bytes = 0;
    bool ended = false; // its source has closed
};

// One client's connection and the proxy's own to the server.
struct Link {
    int client = -1;
    int server = -1;
    Direction to_server;
    Direction to_client;

    ~Link() {
        if (client >= 0)
            ::close(client);
        if (server >= 0)
            ::close(server);
    }
    // A side that failed: nothing more goes either way.
    void drop() {
        to_server = Direction{{}, 0, true};
        to_client = Direction{{}, 0, true};
    }
    bool finished() const {
        return (to_server.ended && to_server.held.empty()) ||
               (to_client.ended && to_client.held.empty());
    }
};

// Reads what `from` has into the direction; false when it closed or failed.
bool take(int from, Direction& into, std::chrono::microseconds delay) {
    Piece piece{Clock::now() + delay, std::vector<char>(kReadBytes), 0};
    const ssize_t got = ::read(from, piece.bytes.data(), piece.bytes.size());
    if (got < 0 && (errno == EAGAIN || errno == EINTR))
        return true;
    if (got <= 0)
        return false;
    piece.bytes.resize(size_t(got));
    into.bytes += piece.bytes.size();
    into.held.push_back(std::move(piece));
    return true;
}

// Sends what is due of the direction to `to`; false when that fails.
bool give(int to, Direction& from) {
    const Clock::time_point now = Clock::now();
    while (!from.held.empty() && from.held.front().due <= now) {
        Piece& piece = from.held.front();
        const ssize_t put = ::send(to, piece.bytes.data() + piece.sent,
                                   piece.bytes.size() - piece.sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (put < 0)
            return errno == EAGAIN || errno == EINTR;
        piece.sent += size_t(put);
        from.bytes -= size_t(put);
        if (piece.sent < piece.bytes.size())
            return true;
        from.held.pop_front();
    }
    return true;
}

int connect_upstream(const QString& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (size_t(name.size()) >= sizeof(address.sun_path))
        return -1;
    std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

} // namespace

DelayProxy::DelayProxy(QString upstream_socket, std::chrono::microseconds each_way)
    : m_upstream(std::move(upstream_socket))
    , m_delay(each_way) {}

DelayProxy::~DelayProxy() {
    if (m_thread.joinable()) {
        const uint64_t one = 1;
        if (::write(m_wake, &one, sizeof(one)) != sizeof(one))
            std::perror("delay proxy");
        m_thread.join();
    }
    if (m_listener >= 0)
        ::close(m_listener);
    if (m_wake >= 0)
        ::close(m_wake);
}

Outcome DelayProxy::start() {
    const int probe = connect_upstream(m_upstream);
    if (probe < 0)
        return Outcome::failure(QStringLiteral("cannot reach the server's socket %1: %2")
                                    .arg(m_upstream, QString::fromLocal8Bit(std::strerror(errno))));
    ::close(probe);
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (m_listener < 0 || ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(m_listener, 16) != 0 ||
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Outcome::failure(QStringLiteral("cannot listen on the loopback: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_port = ntohs(address.sin_port);
    m_wake = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_wake < 0)
        return Outcome::failure(QStringLiteral("cannot make an eventfd: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    m_thread = std::thread([this] { run(); });
    return Outcome();
}

void DelayProxy::run() {
    // Wake-ups within microseconds of when a piece is due, not the default 50 µs late.
    prctl(PR_SET_TIMERSLACK, 1UL, 0, 0, 0);
    std::list<Link> links;
    std::vector<pollfd> polled;
    std::vector<Link*> polled_links; // the link of each pair of entries after the first two
    for (;;) {
        polled.assign({{m_wake, POLLIN, 0}, {m_listener, POLLIN, 0}});
        polled_links.clear();
        Clock::time_point next_due = Clock::time_point::max();
        for (Link& link : links) {
            const auto events = [&](const Direction& in, const Direction& out) {
                short wanted = 0;
                if (!in.ended && in.bytes < kHeldBytes)
                    wanted |= POLLIN;
                // Written only once its first piece is due; until then the timeout wakes.
                if (!out.held.empty()) {
                    if (out.held.front().due <= Clock::now())
                        wanted |= POLLOUT;
                    else
                        next_due = std::min(next_due, out.held.front().due);
                }
                return wanted;
            };
            polled.push_back({link.client, events(link.to_server, link.to_client), 0});
            polled.push_back({link.server, events(link.to_client, link.to_server), 0});
            polled_links.push_back(&link);
        }
        timespec timeout{};
        timespec* wait = nullptr;
        if (next_due != Clock::time_point::max()) {
            const auto left = std::max(next_due - Clock::now(), Clock::duration::zero());
            const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timeout = {time_t(nanos / 1000000000), long(nanos % 1000000000)};
            wait = &timeout;
        }
        if (::ppoll(polled.data(), polled.size(), wait, nullptr) < 0 && errno != EINTR)
            return;
        if (polled[0].revents)
            return; // the proxy ends: every link closes with it
        if (polled[1].revents & POLLIN) {
            const int client =
                ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
            if (client >= 0) {
                const int on = 1;
                ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
                Link& link = links.emplace_back();
                link.client = client;
                link.server = connect_upstream(m_upstream);
                if (link.server < 0 ||
                    ::fcntl(link.server, F_SETFL, ::fcntl(link.server, F_GETFL) | O_NONBLOCK) != 0)
                    links.pop_back();
            }
        }
        for (size_t i = 0; i < polled_links.size(); ++i) {
            Link& link = *polled_links[i];
            const short from_client = polled[2 + 2 * i].revents;
            const short from_server = polled[3 + 2 * i].revents;
            if ((from_client & (POLLIN | POLLHUP | POLLERR)) &&
                !take(link.client, link.to_server, m_delay))
                link.to_server.ended = true;
            if ((from_server & (POLLIN | POLLHUP | POLLERR)) &&
                !take(link.server, link.to_client, m_delay))
                link.to_client.ended = true;
            if (!give(link.server, link.to_server) || !give(link.client, link.to_client))
                link.drop();
        }
        // A side that closed has its last pieces passed on first, then the link goes.
        links.remove_if([](const Link& link) { return link.finished(); });
    }
}

} // namespace korvane::bench
