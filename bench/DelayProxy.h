#pragma once

#include "core/platform/Outcome.h"

#include <QString>

#include <chrono>
#include <thread>

namespace korvane::bench {

// A stand-in for an office network between the bench's libpq connections and its PostgreSQL
// server: a TCP forwarder on the loopback that holds every piece of data it passes on for a
// fixed time, each way, before it sends it on (a delay line: pieces follow each other as
// fast as they come, each one late by the same time). A client connects to port() with
// host=127.0.0.1; the proxy connects through to the server's Unix socket.
//
// The kernel's own way, `tc qdisc add dev lo root netem delay ...` in a network namespace of
// the bench's own, is not open on the machines this was written on (their kernels lack
// sch_netem: "Specified qdisc kind is unknown"), so the delay is made here, in the bench
// process, on one thread of its own that ends with the proxy.
class DelayProxy {
public:
    DelayProxy(QString upstream_socket, std::chrono::microseconds each_way);
    ~DelayProxy();
    DelayProxy(const DelayProxy&) = delete;
    DelayProxy& operator=(const DelayProxy&) = delete;

    // Listens on a free loopback port and starts forwarding; the problem when it cannot.
    Outcome start();
    int port() const { return m_port; }

private:
    void run();

    QString m_upstream;
    std::chrono::microseconds m_delay;
    int m_listener = -1;
    int m_wake = -1; // an eventfd that tells the thread to end
    int m_port = 0;
    std::thread m_thread;
};

} // namespace korvane::bench
