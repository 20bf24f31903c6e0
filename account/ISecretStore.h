#pragma once

#include "account/SecretKey.h"

#include <QString>

// Where the password is kept: never a file. Each call reports whether the store
// answered; a store that does not answer is replaced by memory for the session.
// A secret is found only under exactly the key it was stored with: a key with an
// account and server never finds one stored without them, nor one for another
// account or server.
class ISecretStore {
public:
    enum class Stored {
        Yes,
        Declined,     // the store answered but did not take it (its prompt was cancelled)
        Unavailable,  // nothing answered
    };
    enum class Found {
        Yes,
        No,           // nothing is stored under the key
        Locked,       // something is, but the store stayed locked (its prompt was dismissed)
        Unavailable,  // nothing answered
    };
    struct Lookup {
        Found found = Found::No;
        QString secret;  // empty unless found
    };

    virtual ~ISecretStore() = default;
    virtual Stored store(const SecretKey& key, const QString& secret) = 0;
    virtual Lookup lookup(const SecretKey& key) = 0;
    // Drops the secret under exactly this key. True when nothing is left under
    // it; false when the store did not answer or kept it (locked).
    virtual bool clear(const SecretKey& key) = 0;
    // Drops every secret of this name, whatever account and server it is for.
    // False when the store did not answer.
    virtual bool clearAll(const QString& name) = 0;
};
