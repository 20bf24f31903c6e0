#pragma once

#include <QString>

// Where the calling service lives. Built-in values, overridden by the settings
// file and then by the command line, so that tests and deployments can point the
// phone at another server.
struct ServiceEndpoints {
    static const QString DefaultServerHost;
    static const QString DefaultWebPage;

    QString serverHost = DefaultServerHost;
    QString webPage = DefaultWebPage;

    // Empty texts mean "not given".
    static ServiceEndpoints resolve(const QString& settingsServer, const QString& settingsWebPage,
                                    const QString& optionServer, const QString& optionWebPage);
};
