// The network lab by hand: builds the namespaces and the provider's servers, says
// where everything is and how to reach it, and tears it all down on Enter, at the
// end of input or on Ctrl-C. Root only.
#include "lab/net/NetLab.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <csignal>
#include <cstdio>

#include <poll.h>
#include <unistd.h>

namespace {
// Written by the handler and polled by the loop; volatile sig_atomic_t is the type a handler may
// set.
volatile std::sig_atomic_t g_stop = 0;
void onSignal(int)
{
    g_stop = 1;
}
}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("A home router and a provider in network namespaces"));
    parser.addHelpOption();
    const QCommandLineOption noNat(QStringLiteral("no-nat"), QStringLiteral("the router only forwards"));
    const QCommandLineOption udpTimeout(QStringLiteral("udp-timeout"),
                                        QStringLiteral("the router's UDP mapping lifetime in seconds"),
                                        QStringLiteral("seconds"));
    const QCommandLineOption expires(QStringLiteral("expires"),
                                     QStringLiteral("the registrar's longest registration in seconds"),
                                     QStringLiteral("seconds"));
    parser.addOptions({noNat, udpTimeout, expires});
    parser.process(app);

    NetLab::Options options;
    options.nat = !parser.isSet(noNat);
    // Without --udp-timeout the value is empty and toInt() gives 0, the kernel's own lifetime.
    options.udpTimeoutSeconds = parser.value(udpTimeout).toInt();
    // Set only when given, so the Options default of 3600 s stays otherwise.
    if (parser.isSet(expires))
        options.registrarExpires = parser.value(expires).toInt();
    // Installed before start(), so a signal during building only sets the flag and the program
    // still reaches its normal return, where the lab is torn down.
    std::signal(SIGINT, onSignal);
    std::signal(SIGTERM, onSignal);
    std::signal(SIGHUP, onSignal);
    NetLab lab(options);
    if (!lab.start()) {
        std::fprintf(stderr, "netlab: %s\n", qPrintable(lab.error()));
        // The lab object is destroyed on this return too, taking with it whatever start() had
        // made.
        return 1;
    }
    std::printf("phone ns:    %s (eth0 %s)\n"
                "router ns:   %s (lan %s, wan %s)\n"
                "provider ns: %s (%s: kamailio :%d, baresip %s :%d, STUN :%d)\n"
                "logs:        %s\n"
                "the phone:   ip netns exec %s netlab-phone --server %s --user %s --password %s\n"
                "Enter or Ctrl-C tears the lab down.\n",
                qPrintable(lab.phoneNs()), NetLab::PhoneAddress, qPrintable(lab.routerNs()), NetLab::RouterLanAddress,
                NetLab::RouterWanAddress, qPrintable(lab.providerNs()), NetLab::ProviderAddress, NetLab::RegistrarPort,
                NetLab::PeerUser, NetLab::PeerPort, NetLab::StunPort, qPrintable(lab.folder()),
                qPrintable(lab.phoneNs()), qPrintable(lab.server()), NetLab::PhoneUser, NetLab::PhonePassword);
    std::fflush(stdout);
    while (!g_stop) {
        pollfd in{STDIN_FILENO, POLLIN, 0};
        // Waiting at most 200 ms per round keeps the stop flag checked about five times a second.
        if (::poll(&in, 1, 200) > 0) {
            char c = 0;
            // A read of zero bytes, that is the end of input, ends the loop just as Enter does;
            // any other character is ignored.
            if (::read(STDIN_FILENO, &c, 1) <= 0 || c == '\n')
                break;
        }
        // Lets the lab's Qt objects handle their events while the main thread only waits on stdin.
        QCoreApplication::processEvents();
    }
    // Returning destroys the lab, which removes its namespaces with every process inside.
    return 0;
}
