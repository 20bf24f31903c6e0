#include "IniSettingsStore.h"

#include "ISecretStore.h"
#include "MemorySecretStore.h"

const QString IniSettingsStore::SecretAppName = QStringLiteral("Password");

IniSettingsStore::IniSettingsStore(const QString& iniPath, std::unique_ptr<ISecretStore> secrets, Notice notice)
    : m_settings(iniPath, QSettings::IniFormat), m_secrets(std::move(secrets)), m_notice(std::move(notice))
{
}

IniSettingsStore::~IniSettingsStore() = default;

QString IniSettingsStore::noSecretServiceText()
{
    return QStringLiteral(
        "No password keyring answers on this desktop. Your password is kept only until the phone closes; "
        "you will be asked for it at the next start.");
}

QString IniSettingsStore::cannotSaveText(const QString& path)
{
    return QStringLiteral(
               "Your settings cannot be saved in %1. The phone keeps them until it closes.")
        .arg(path);
}

QString IniSettingsStore::keyOf(const QString& appName, const QString& section, const QString& key)
{
    return appName + QLatin1Char('/') + section + QLatin1Char('/') + key;
}

void IniSettingsStore::secretsFailed()
{
    if (m_memory)
        return;
    m_memory = std::make_unique<MemorySecretStore>();
    if (m_notice)
        m_notice(noSecretServiceText());
}

void IniSettingsStore::sync()
{
    m_settings.sync();
    if (m_settings.status() != QSettings::NoError && !m_toldFileProblem) {
        m_toldFileProblem = true;
        if (m_notice)
            m_notice(cannotSaveText(m_settings.fileName()));
    }
}

void IniSettingsStore::save(const QString& appName, const QString& section, const QString& key,
                            const QString& value)
{
    if (appName == SecretAppName) {
        if (!m_memory && m_secrets && m_secrets->store(appName, value))
            return;
        secretsFailed();
        m_memory->store(appName, value);
        return;
    }
    m_settings.setValue(keyOf(appName, section, key), value);
    sync();
}

QString IniSettingsStore::get(const QString& appName, const QString& section, const QString& key,
                              const QString& defaultValue)
{
    if (appName == SecretAppName) {
        QString secret;
        if (!m_memory && m_secrets && m_secrets->lookup(appName, secret))
            return secret.isEmpty() ? defaultValue : secret;
        secretsFailed();
        m_memory->lookup(appName, secret);
        return secret.isEmpty() ? defaultValue : secret;
    }
    return m_settings.value(keyOf(appName, section, key), defaultValue).toString();
}

void IniSettingsStore::erase(const QString& appName)
{
    if (appName == SecretAppName) {
        if (!m_memory && m_secrets && m_secrets->clear(appName))
            return;
        secretsFailed();
        m_memory->clear(appName);
        return;
    }
    m_settings.remove(appName);
    sync();
}
