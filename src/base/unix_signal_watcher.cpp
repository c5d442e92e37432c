/*
 * Carries each watched signal as one byte through a pipe shared by the whole process: the handler
 * writes it, a socket notifier wakes the event loop, and readPipe emits received for it.
 */
#include "base/unix_signal_watcher.h"

#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelvra {
namespace {

int g_pipe[2] = {-1, -1};

void forwardSignal(int signalNumber)
{
    const unsigned char byte = static_cast<unsigned char>(signalNumber);
    // A handler may call only async-signal-safe functions, which write is and Qt calls are not.
    // The pipe is non-blocking, so a full one makes the write fail at once instead of hanging the
    // interrupted thread.
    [[maybe_unused]] const ssize_t ignored = ::write(g_pipe[1], &byte, 1);
}

} // namespace

UnixSignalWatcher::UnixSignalWatcher(std::initializer_list<int> signalNumbers, QObject* parent)
    : QObject(parent), m_signals(signalNumbers)
{
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UnixSignalWatcher::readPipe);
    for (int signalNumber : signalNumbers) {
        struct sigaction action {};
        action.sa_handler = forwardSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signalNumber, &action, nullptr);
    }
}

UnixSignalWatcher::~UnixSignalWatcher()
{
    for (int signalNumber : m_signals) {
        ::signal(signalNumber, SIG_DFL);
    }
}

void UnixSignalWatcher::readPipe()
{
    unsigned char byte = 0;
    // Drains all queued signals in one wake-up; the non-blocking read ends the loop once the pipe
    // is empty.
    while (::read(g_pipe[0], &byte, 1) == 1) {
        Q_EMIT received(byte);
    }
}

} // namespace kelvra
