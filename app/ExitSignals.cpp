// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/ExitSignals.h"

#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

// Warnings by default, so the qCInfo lines in readPending appear only when this category's info
// output is enabled.
Q_LOGGING_CATEGORY(lcExit, "softphone.app.exit", QtWarningMsg)

namespace {

// Shared with the handler: only lock-free, async-signal-safe things.
int g_pipe[2] = {-1, -1};  // [0] read by the event loop, [1] written by the handler
volatile std::sig_atomic_t g_leaving = 0;

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
// The earlier actions, one per entry of kSignals at the same index; the destructor puts them back.
struct sigaction g_previous[sizeof(kSignals) / sizeof(kSignals[0])];

extern "C" void onExitSignal(int signalNumber)
{
    // A second signal while leaving ends the process at once: SIGINT (2) gives exit code 130.
    if (g_leaving)
        ::_exit(128 + signalNumber);
    g_leaving = 1;
    // Saved because write() may change errno underneath the code the signal interrupted.
    const int savedErrno = errno;
    const auto byte = static_cast<unsigned char>(signalNumber);
    // A full socket can only mean that the loop has not read the first one yet.
    [[maybe_unused]] const ssize_t written = ::write(g_pipe[1], &byte, 1);
    errno = savedErrno;
}

}  // namespace

ExitSignals::ExitSignals(QObject* parent) : QObject(parent)
{
    // An open pipe means another object owns the handlers. This one then has no notifier, reports
    // installed() false, and its destructor does nothing.
    if (g_pipe[0] >= 0) {
        qCWarning(lcExit) << "exit signals are already handled by another object";
        return;
    }
    // Non-blocking, so the handler never waits on a full socket and the read loop in readPending
    // stops once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        qCWarning(lcExit) << "no socket pair for exit signals:" << std::strerror(errno);
        g_pipe[0] = g_pipe[1] = -1;
        return;
    }
    g_leaving = 0;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &ExitSignals::readPending);

    struct sigaction action {};
    action.sa_handler = &onExitSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : kSignals)
        sigaddset(&action.sa_mask, s);  // one handler at a time
    // Calls interrupted by the signal resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    m_installed = true;
    for (std::size_t i = 0; i < std::size(kSignals); ++i) {
        if (::sigaction(kSignals[i], &action, &g_previous[i]) != 0) {
            qCWarning(lcExit) << "cannot handle signal" << kSignals[i] << std::strerror(errno);
            // Setup goes on with the other signals; handlers already set stay until the destructor
            // restores them.
            m_installed = false;
        }
    }
}

ExitSignals::~ExitSignals()
{
    if (!m_notifier)
        return;
    // The old handlers go back before the sockets close, so a late signal never writes to a closed
    // descriptor.
    for (std::size_t i = 0; i < std::size(kSignals); ++i)
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    delete m_notifier;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
    g_leaving = 0;
}

void ExitSignals::markLeaving()
{
    g_leaving = 1;
}

QList<int> ExitSignals::handled()
{
    return {std::begin(kSignals), std::end(kSignals)};
}

void ExitSignals::readPending()
{
    unsigned char bytes[16];
    ssize_t n = 0;
    // Reads until the socket is empty. Each byte is one signal number, so two quick signals emit
    // received twice.
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            qCInfo(lcExit) << "leaving on signal" << bytes[i];
            emit received(bytes[i]);
        }
    }
}
