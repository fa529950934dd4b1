/*
 * On Unix, a signal handler writes the signal's number as one byte into one end of a socket pair.
 * A QSocketNotifier on the other end wakes the event loop, and readSignal emits received on the
 * interface thread. On other platforms the object is inert and never emits.
 */
#include "QuitSignals.h"

#include <QSocketNotifier>

#ifdef Q_OS_UNIX
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr int Handled[] = { SIGTERM, SIGINT, SIGHUP };
// Written by the handler, read on the interface thread: the only safe way out of a handler.
int pipeEnds[2] = { -1, -1 };

extern "C" void onSignal(int number)
{
    // The three handled signal numbers each fit in one byte, so the cast keeps them whole.
    const unsigned char byte = static_cast<unsigned char>(number);
    // write is async-signal-safe; a failed write is dropped, as a handler has nothing else it can
    // do.
    [[maybe_unused]] const ssize_t written = ::write(pipeEnds[0], &byte, 1);
}

} // namespace

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{
    // If socketpair fails, no handler is installed and m_notifier stays null, so the signals keep
    // their default effect.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, pipeEnds) != 0)
        return;
    m_notifier = new QSocketNotifier(pipeEnds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &QuitSignals::readSignal);
    struct sigaction action = {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART resumes system calls the signal interrupted instead of failing them with EINTR.
    action.sa_flags = SA_RESTART;
    for (const int number : Handled)
        ::sigaction(number, &action, nullptr);
}

QuitSignals::~QuitSignals()
{
    // Handlers are restored to default before the ends close, so a late signal never writes to a
    // closed descriptor.
    if (!m_notifier)
        return;
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    for (const int number : Handled)
        ::sigaction(number, &action, nullptr);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    pipeEnds[0] = pipeEnds[1] = -1;
}

void QuitSignals::readSignal()
{
    unsigned char byte = 0;
    if (::read(pipeEnds[1], &byte, 1) == 1)
        emit received(byte);
}

#else

QuitSignals::QuitSignals(QObject *parent)
    : QObject(parent)
{ }

QuitSignals::~QuitSignals() = default;

void QuitSignals::readSignal() { }

#endif
