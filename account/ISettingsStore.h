#pragma once

#include <QString>

// The per-user settings store: a text value addressed by application name,
// section and key. Reading a value that is not there gives the default; erasing
// works by application name alone and removes everything under it.
class ISettingsStore {
public:
    virtual ~ISettingsStore() = default;
    virtual void save(const QString& appName, const QString& section, const QString& key, const QString& value) = 0;
    virtual QString get(const QString& appName, const QString& section, const QString& key,
                        const QString& defaultValue) = 0;
    virtual void erase(const QString& appName) = 0;
    // Why the last get of this name came back empty although something may be
    // stored (a keyring that stayed locked or did not answer), in a sentence for
    // the person; empty when nothing went wrong.
    virtual QString readProblem(const QString& /*appName*/) const { return QString(); }
};
