#pragma once

#include <QString>

#include <optional>

// The parts of a provisioning profile the engine uses, read with a real XML
// reader. Holds the password: kept in memory only, never logged.
struct ProfileXml {
    QString key;
    QString account;
    QString password;
    QString userUri;  // "sip:account@host"
    int expires = 600;
    QString registrar;  // host[:port]
    QString proxy;      // host[:port]; may be empty

    // Empty when the text is not well-formed or lacks the user or a registrar.
    static std::optional<ProfileXml> parse(const QString& text);
};
