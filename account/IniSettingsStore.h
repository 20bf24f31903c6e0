#pragma once

#include "ISettingsStore.h"

#include <QSettings>

#include <functional>
#include <memory>

class ISecretStore;

// The settings store on this desktop: an INI file in the user's config folder,
// except the "Password" value, which goes to the secret store and never to the
// file. When the secret store does not answer, the password is kept in memory for
// this run; when the file cannot be written, values live in memory for this run.
// Each of these is told to the user once, through the notice callback.
class IniSettingsStore final : public ISettingsStore {
public:
    using Notice = std::function<void(const QString&)>;

    IniSettingsStore(const QString& iniPath, std::unique_ptr<ISecretStore> secrets, Notice notice);
    ~IniSettingsStore() override;

    void save(const QString& appName, const QString& section, const QString& key, const QString& value) override;
    QString get(const QString& appName, const QString& section, const QString& key,
                const QString& defaultValue) override;
    void erase(const QString& appName) override;

    static const QString SecretAppName;  // "Password"
    static QString noSecretServiceText();
    static QString cannotSaveText(const QString& path);

private:
    static QString keyOf(const QString& appName, const QString& section, const QString& key);
    void secretsFailed();
    void sync();

    QSettings m_settings;
    std::unique_ptr<ISecretStore> m_secrets;
    std::unique_ptr<ISecretStore> m_memory;  // set once the secret store failed
    Notice m_notice;
    bool m_toldFileProblem = false;
};
