/*
 * Carries SIGTERM and SIGINT out of the signal handler through a pipe: the handler writes the
 * signal number as one byte, and a notifier on the read end has the event loop call readSignals,
 * which runs the callback. The pipe belongs to the process and outlives the object that made it,
 * so a later object uses it again.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace prodmaster::app {

namespace {

int g_pipe[2] = {-1, -1};

void sigset(sigset_t *set)
{
    sigemptyset(set);
    sigaddset(set, SIGTERM);
    sigaddset(set, SIGINT);
}

extern "C" void onTerminationSignal(int sig)
{
    // Only async-signal-safe work here: the event loop does the rest.
    const int saved = errno;
    const char c = static_cast<char>(sig);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &c, 1);
    errno = saved;
}

} // namespace

TerminationSignals::TerminationSignals(std::function<void(int)> onSignal, QObject *parent)
    : QObject(parent), m_onSignal(std::move(onSignal))
{
    // Non-blocking at both ends: a full pipe cannot stall the handler, and the loop in readSignals
    // stops once the pipe is empty.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &TerminationSignals::readSignals);
}

TerminationSignals::~TerminationSignals()
{
    struct sigaction sa{};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
}

void TerminationSignals::hold()
{
    sigset_t set;
    sigset(&set);
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void TerminationSignals::install()
{
    if (g_pipe[1] < 0)
        return; // no pipe: keep the default action, which at least ends the program
    struct sigaction sa{};
    sa.sa_handler = onTerminationSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    sigset_t set;
    sigset(&set);
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void TerminationSignals::readSignals()
{
    char c = 0;
    int last = 0;
    // Signals that are waiting together are merged: after the bytes 15 and 2 the callback runs
    // once, with 2.
    while (::read(g_pipe[0], &c, 1) == 1)
        last = c;
    if (last && m_onSignal)
        m_onSignal(last);
}

} // namespace prodmaster::app
