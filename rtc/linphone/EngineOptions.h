#pragma once

#include "rtc/IRTCTuning.h"

#include <QString>

// How the calling engine is set up and run; LinphoneClient::Options.
struct EngineOptions {
    int iterateMs = 20;        // while an exchange is under way: the engine's own timers
    int callIterateMs = 200;   // during a call with nothing else going on: media runs on its own threads
    int idleIterateMs = 1000;  // when nothing is: registration refreshes, housekeeping
    QString ringResource = QStringLiteral(":/sounds/ring.wav");          // also the test tone
    QString ringbackResource = QStringLiteral(":/sounds/ringback.wav");  // empty: no ring-back
    // After a refused registration or renewal; one that timed out is sent again
    // after 2 s, the SIP stack's own pace.
    int registerRetrySeconds = 10;
    // A CRLF towards the server this often keeps a home router's UDP mapping
    // (or its TCP or TLS connection),
    // and with it the way in for calls, alive: the common mappings last 20 to
    // 30 s, and the engine's idle pace may delay it by a second. 0: none.
    int keepAliveMs = 15000;
    // "host[:port]" of the STUN server that tells the public address media is
    // offered on (and gathers ICE candidates); empty: the local address.
    QString stunServer;
    // "host[:port]" of a TURN server and its credentials: ICE then gathers a
    // relayed address too, for a far end that speaks ICE where no direct way
    // works (a symmetric NAT on both sides); empty: none.
    QString turnServer;
    QString turnUser;
    QString turnPassword;
    bool verbose = false;      // the engine's warnings reach our log (shown with --verbose)
    bool traceSip = false;     // the engine's messages too, whole SIP messages among them
    rtc::SoundChoice devices;  // the devices chosen in the tuning wizard; empty: the engine's defaults
    bool echoCancellation = true;
    // The jitter buffer of a call's audio: the delay it starts with (ms) and
    // whether it then follows the network's jitter (liblinphone's defaults).
    int jitterMs = 60;
    bool adaptiveJitter = true;
    // The one local address for SIP and media (the lab's 127.0.0.1); empty:
    // every address, the one towards the server offered.
    QString bindAddress;
    rtc::TuningWizard tuningWizard;  // none: InvokeTuningWizard fails

    // How SIP reaches the service. Over TCP and TLS the engine opens no SIP
    // port of its own (it connects to the server and everything comes back over
    // that connection), so nothing can be sent to it from elsewhere; over TLS it
    // never falls back to anything in the clear. UDP: the engine's one socket,
    // watched by the socket's guard.
    enum class Transport { Udp, Tcp, Tls };
    Transport transport = Transport::Udp;
    // The server's certificate (TLS) is checked against these authorities and
    // the server's name: the system's trust store, and a provider's own CA
    // (a PEM file; empty: none).
    QString systemCaFile = QStringLiteral("/etc/ssl/certs/ca-certificates.crt");
    QString caFile;
    // The call's audio: None, or encrypted, and then mandatory (a peer that
    // cannot encrypt gets no call). Srtp is SDES (keys in the call's SDP, so
    // only over TLS), Dtls is DTLS-SRTP, Zrtp is ZRTP.
    enum class MediaEncryption { None, Srtp, Dtls, Zrtp };
    MediaEncryption mediaEncryption = MediaEncryption::None;
};
