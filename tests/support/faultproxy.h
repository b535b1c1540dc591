#pragma once

#include "db/connection.h"

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace testenv {

// A TCP proxy on 127.0.0.1 between a workstation's connection and the test server, run on a
// thread of its own (the connection blocks the test's thread). It follows the MySQL protocol
// far enough to count the client's commands after login (plain or compressed framing) and can
// break the connection at a chosen command: the way a server restart, a dead network or a hung
// server looks to the workstation.
class FaultProxy final
{
public:
    enum class Fault
    {
        CutBefore, // the command never reaches the server; both sides are closed
        CutAfter,  // the server runs the command, its answer is lost; both sides are closed
        Stall      // nothing more passes either way until disarm() (the server seems hung)
    };

    explicit FaultProxy(const db::Settings& server);
    ~FaultProxy();
    FaultProxy(const FaultProxy&) = delete;
    FaultProxy& operator=(const FaultProxy&) = delete;

    // The server's settings with the address of the proxy.
    db::Settings settings() const;

    // Breaks the connection at the n-th client command from now (1-based), counted over all
    // connections through the proxy; what the client sent before the call is counted before.
    // Fires once.
    void arm(Fault fault, int n);
    // Takes back a fault not yet fired (after what the client sent so far passed the proxy)
    // and lets a stalled connection go on.
    void disarm();
    bool fired() const { return m_fired; }
    // Client commands seen since construction or the last resetCount().
    int commands();
    void resetCount();

private:
    struct Session;
    void run();
    void pump(Session& s, bool fromClient);
    void wake();
    // Waits until the proxy has taken in what the client sent so far.
    void sync();

    db::Settings m_server;
    int m_listen = -1;
    int m_port = 0;
    int m_wake[2] = {-1, -1};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_commands{0};
    std::atomic<bool> m_fired{false};
    std::mutex m_mutex; // guards the armed fault
    bool m_armed = false;
    Fault m_fault = Fault::CutBefore;
    int m_at = 0;
    bool m_released = false;
    std::condition_variable m_synced;
    long m_syncWanted = 0;
    long m_syncDone = 0;
    std::vector<std::unique_ptr<Session>> m_sessions;
    std::thread m_thread;
};

} // namespace testenv
