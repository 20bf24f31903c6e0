#include "account/IniSettingsStore.h"

#include "account/ISecretStore.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcSettings, "softphone.account.settings", QtWarningMsg)

const QString IniSettingsStore::SecretAppName = QStringLiteral("Password");
const QString IniSettingsStore::SaveFlagAppName = QStringLiteral("Save");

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

QString IniSettingsStore::keyringDeclinedText()
{
    return QStringLiteral(
        "The keyring did not take your password. It is kept only until the phone closes; you will be asked "
        "for it at the next start.");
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

void IniSettingsStore::tellSecretProblem(const QString& text)
{
    if (m_toldSecretProblem)
        return;
    m_toldSecretProblem = true;
    if (m_notice)
        m_notice(text);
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

// Only "no" erases the account at close, so only "no" keeps the password out of
// the keyring; any other flag keeps the account for the next start.
void IniSettingsStore::keepPassword(const QString& saveFlag)
{
    if (!m_password || !m_secrets)
        return;
    if (saveFlag == QLatin1String("no")) {
        if (!m_secrets->clear(SecretAppName))
            qCInfo(lcSettings) << "no keyring to clear the password from";
        return;
    }
    switch (m_secrets->store(SecretAppName, *m_password)) {
    case ISecretStore::Stored::Yes:
        return;
    case ISecretStore::Stored::Declined:
        tellSecretProblem(keyringDeclinedText());
        return;
    case ISecretStore::Stored::Unavailable:
        tellSecretProblem(noSecretServiceText());
        return;
    }
}

void IniSettingsStore::save(const QString& appName, const QString& section, const QString& key,
                            const QString& value)
{
    if (appName == SecretAppName) {
        m_password = value;
        return;
    }
    m_settings.setValue(keyOf(appName, section, key), value);
    sync();
    if (appName == SaveFlagAppName)
        keepPassword(value);
}

QString IniSettingsStore::get(const QString& appName, const QString& section, const QString& key,
                              const QString& defaultValue)
{
    if (appName == SecretAppName) {
        QString secret;
        if (m_password)
            secret = *m_password;
        else if (m_secrets && !m_secrets->lookup(appName, secret))
            qCInfo(lcSettings) << "no keyring to read the password from";
        return secret.isEmpty() ? defaultValue : secret;
    }
    return m_settings.value(keyOf(appName, section, key), defaultValue).toString();
}

void IniSettingsStore::erase(const QString& appName)
{
    if (appName == SecretAppName) {
        m_password.reset();
        if (m_secrets && !m_secrets->clear(appName))
            qCInfo(lcSettings) << "no keyring to clear the password from";
        return;
    }
    m_settings.remove(appName);
    sync();
}

IniSettingsStore::Service IniSettingsStore::service() const
{
    return {m_settings.value(QStringLiteral("Service/Server")).toString(),
            m_settings.value(QStringLiteral("Service/WebPage")).toString()};
}

IniSettingsStore::Audio IniSettingsStore::audio() const
{
    Audio audio;
    audio.playback = m_settings.value(QStringLiteral("Audio/Playback")).toString();
    audio.capture = m_settings.value(QStringLiteral("Audio/Capture")).toString();
    audio.ring = m_settings.value(QStringLiteral("Audio/Ring")).toString();
    audio.echoCancellation = m_settings.value(QStringLiteral("Audio/EchoCancellation"), true).toBool();
    return audio;
}

void IniSettingsStore::setSoundDevices(const QString& playback, const QString& capture, const QString& ring)
{
    m_settings.setValue(QStringLiteral("Audio/Playback"), playback);
    m_settings.setValue(QStringLiteral("Audio/Capture"), capture);
    m_settings.setValue(QStringLiteral("Audio/Ring"), ring);
    sync();
}
