#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

// Ends a wait on a socket that the peer never answers. A database server that is stopped (or
// whose machine is gone) leaves its client blocked in a read forever: the server's own statement
// timeout cannot fire in a server that does not run, and the client library offers no limit of
// its own. While a watch is held, a watchdog thread shuts the socket down once `limit` passes,
// so the blocked call fails at once; the connection is then useless and must be opened afresh.
class SocketDeadline
{
public:
    SocketDeadline(int socket, std::chrono::milliseconds limit);
    ~SocketDeadline();
    SocketDeadline(const SocketDeadline &) = delete;
    SocketDeadline &operator=(const SocketDeadline &) = delete;

    // The deadline runs from its making to its end; watches inside a running one change nothing.
    class Watch
    {
    public:
        explicit Watch(SocketDeadline *deadline);
        ~Watch();
        Watch(const Watch &) = delete;
        Watch &operator=(const Watch &) = delete;

    private:
        SocketDeadline *m_deadline;
        bool m_armed = false;
    };

    // Whether a watch ran out: the socket is shut.
    bool expired() const;

private:
    bool arm();
    void disarm();
    void run();

    const int m_socket;
    const std::chrono::milliseconds m_limit;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_armed = false;
    bool m_expired = false;
    bool m_stopping = false;
    std::chrono::steady_clock::time_point m_until;
    std::thread m_thread;
};
