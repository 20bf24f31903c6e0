#pragma once

#include <QString>

#include <optional>

// Where the calling service lives. Built-in values, overridden by the settings
// file and then by the command line, so that tests and deployments can point the
// phone at another server.
struct ServiceEndpoints {
    static const QString DefaultServerHost;
    static const QString DefaultWebPage;
    static const QString DefaultStunServer;

    QString serverHost = DefaultServerHost;
    QString webPage = DefaultWebPage;
    QString stunServer = DefaultStunServer;  // empty: none

    // Empty texts mean "not given".
    static ServiceEndpoints resolve(const QString& settingsServer, const QString& settingsWebPage,
                                    const QString& optionServer, const QString& optionWebPage);
    // The STUN server for media behind a router: the option when given, else the
    // setting when present, else one that follows the server in use: the
    // service's own STUN server for the service's own SIP server, the SIP
    // server's host on the STUN port for any other (a provider that runs no STUN
    // there costs nothing: the phone then offers its own address). Given or set
    // empty (or blank), there is none.
    static QString resolveStun(const std::optional<QString>& setting, const std::optional<QString>& option,
                               const QString& serverHost = DefaultServerHost);
};
