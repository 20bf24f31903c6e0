#pragma once

#include <QString>

// Which secret: its name ("Password", "TurnPassword") and, for an account's
// password, the account number and the server it is for. A key without an
// account stands for a secret of the settings file as a whole: the TURN
// password, and a password kept by versions that stored it without its account.
struct SecretKey {
    QString name;
    QString account;
    QString server;  // as normalisedServer() gives it

    static SecretKey shared(const QString& name) { return SecretKey{name, QString(), QString()}; }
    static SecretKey forAccount(const QString& name, const QString& account, const QString& server)
    {
        return SecretKey{name, account, normalisedServer(server)};
    }

    bool belongsToAccount() const { return !account.isEmpty(); }

    // "host[:port]" as given, the host in lower case and without a trailing dot:
    // names differing only so reach the same server. A port written or left out
    // (and so a transport's default) stays as it was: two services may share a
    // host, and a password is better asked for once more than sent to another.
    static QString normalisedServer(const QString& server);

    friend bool operator==(const SecretKey& a, const SecretKey& b)
    {
        return a.name == b.name && a.account == b.account && a.server == b.server;
    }
    friend bool operator!=(const SecretKey& a, const SecretKey& b) { return !(a == b); }
};
