/*
 * One watchdog thread per socket sleeps on a condition variable, and arm, disarm and the
 * destructor each change state under the mutex and then notify, so run re-reads it. When an armed
 * limit passes unchanged, the thread shuts the socket down and sets m_expired. That flag is never
 * cleared, so the thread then only waits for destruction.
 */
#include "SocketDeadline.h"

#include <sys/socket.h>

SocketDeadline::SocketDeadline(int socket, std::chrono::milliseconds limit)
    : m_socket(socket)
    , m_limit(limit)
    , m_thread([this] { run(); })
{ }

SocketDeadline::~SocketDeadline()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

SocketDeadline::Watch::Watch(SocketDeadline *deadline)
    : m_deadline(deadline)
{
    m_armed = m_deadline && m_deadline->arm();
}

SocketDeadline::Watch::~Watch()
{
    if (m_armed)
        m_deadline->disarm();
}

bool SocketDeadline::expired() const
{
    const std::lock_guard lock(m_mutex);
    return m_expired;
}

bool SocketDeadline::arm()
{
    {
        const std::lock_guard lock(m_mutex);
        if (m_armed)
            return false;
        m_armed = true;
        m_until = std::chrono::steady_clock::now() + m_limit;
    }
    m_changed.notify_all();
    return true;
}

void SocketDeadline::disarm()
{
    {
        const std::lock_guard lock(m_mutex);
        m_armed = false;
    }
    m_changed.notify_all();
}

void SocketDeadline::run()
{
    std::unique_lock lock(m_mutex);
    while (!m_stopping) {
        if (!m_armed || m_expired) {
            m_changed.wait(lock);
            continue;
        }
        const auto until = m_until;
        // The shutdown happens only if nothing changed during the wait: a disarm, or a re-arm with
        // a new m_until, cancels this round and the loop starts over.
        if (m_changed.wait_until(lock, until) == std::cv_status::timeout && m_armed
            && m_until == until && !m_stopping) {
            ::shutdown(m_socket, SHUT_RDWR);
            m_expired = true;
        }
    }
}
