// The calling service for the end-to-end tests: the lab's kamailio and baresip
// on free loopback ports, run until stdin closes or a signal arrives.
//
// Prints one line "server <host:port>" once both servers answer, then one line
// "event <TYPE> <param>" for every event of baresip's control channel, so that
// the test (another process) can watch the wire. A line "command <name> [params]"
// on stdin is passed to baresip's control channel.
#include "lab/SignalWatch.h"
#include "lab/SipLab.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <unistd.h>

namespace {

void say(const QString& line)
{
    std::fputs(qPrintable(line + QLatin1Char('\n')), stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    SignalWatch interrupted;
    QObject::connect(&interrupted, &SignalWatch::stopRequested, &app, [] { QCoreApplication::exit(0); });

    // usage: e2e-lab PEER_USER [MAX_EXPIRES]; the phone's account is the lab's
    // own. MAX_EXPIRES: the registrar grants registrations of at most that many
    // seconds (some services grant 20), so that renewals come during the steps.
    SipLab::Options options;
    if (argc > 1)
        options.peerUser = QString::fromLocal8Bit(argv[1]);
    const int maxExpires = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 3600;
    SipLab lab(options, maxExpires > 0 ? maxExpires : 3600);
    if (!lab.start()) {
        std::fprintf(stderr, "the lab did not start:\n%s\n", qPrintable(lab.error()));
        return 1;
    }
    say(QStringLiteral("folder ") + lab.folder());
    say(QStringLiteral("server ") + lab.server());

    // The lab keeps every event it has seen; pass on the new ones.
    qsizetype told = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &app, [&] {
        const QStringList seen = lab.eventsSeen();
        for (; told < seen.size(); ++told)
            say(QStringLiteral("event ") + seen.at(told));
    });
    poll.start(20);

    QByteArray pending;
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char buffer[512];
        const ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
        if (n <= 0) {
            QCoreApplication::exit(0);  // the test has gone
            return;
        }
        pending.append(buffer, static_cast<int>(n));
        for (int end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QString text = QString::fromUtf8(pending.left(end)).trimmed();
            pending.remove(0, end + 1);
            if (text.startsWith(QLatin1String("command "))) {
                const QString rest = text.mid(8);
                lab.command(rest.section(QLatin1Char(' '), 0, 0), rest.section(QLatin1Char(' '), 1));
            }
        }
    });
    return app.exec();
}
