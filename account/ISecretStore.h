#pragma once

#include <QString>

// Where the password is kept: never a file. Each call reports whether the store
// answered; a store that does not answer is replaced by memory for the session.
class ISecretStore {
public:
    enum class Stored {
        Yes,
        Declined,     // the store answered but did not take it (its prompt was cancelled)
        Unavailable,  // nothing answered
    };

    virtual ~ISecretStore() = default;
    virtual Stored store(const QString& name, const QString& secret) = 0;
    // False when the store did not answer; secret is empty when nothing is stored.
    virtual bool lookup(const QString& name, QString& secret) = 0;
    virtual bool clear(const QString& name) = 0;
};
