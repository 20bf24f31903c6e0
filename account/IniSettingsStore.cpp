#include "account/IniSettingsStore.h"

#include "account/AccountSettings.h"
#include "account/ISecretStore.h"
#include "common/RegularFile.h"

#include <QLoggingCategory>
#include <QSettings>

Q_LOGGING_CATEGORY(lcSettings, "softphone.account.settings", QtWarningMsg)

const QString IniSettingsStore::SecretAppName = QStringLiteral("Password");
const QString IniSettingsStore::SaveFlagAppName = QStringLiteral("Save");

namespace {
// The account a password kept without its account belongs to, noted when the
// file moves on to another account while the keyring cannot drop that password.
const QString OldPasswordAccountKey = QStringLiteral("Keyring/OldPasswordAccount");
}  // namespace

IniSettingsStore::IniSettingsStore(const QString& iniPath, std::unique_ptr<ISecretStore> secrets, Notice notice)
    : m_path(iniPath), m_secrets(std::move(secrets)), m_notice(std::move(notice))
{
    // Looked at before QSettings opens it: QSettings would wait on a pipe for
    // ever, read any size into memory and later write over whatever is there.
    if (fileStillUsable())
        m_settings = std::make_unique<QSettings>(iniPath, QSettings::IniFormat);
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

QString IniSettingsStore::keyringLockedText()
{
    return QStringLiteral("The keyring stayed locked, so your saved password could not be filled in.");
}

QString IniSettingsStore::noKeyringToReadText()
{
    return QStringLiteral("No keyring answers on this desktop, so no saved password could be filled in.");
}

QString IniSettingsStore::cannotSaveText(const QString& path)
{
    return QStringLiteral("Your settings cannot be saved in %1. The phone keeps them until it closes.").arg(path);
}

QString IniSettingsStore::fileNotUsedText(const QString& path, const QString& why)
{
    return QStringLiteral("Your settings file %1 is not used: %2. The phone starts with its default settings and keeps "
                          "your changes until it closes; the file is left as it is.")
        .arg(path, why);
}

// False, and said once, when the file at the path is anything but a regular file
// of a sensible size. From then on the file is neither read nor written.
bool IniSettingsStore::fileStillUsable()
{
    if (m_toldFileProblem && !m_settings)
        return false;
    QString why;
    switch (regularfile::probe(m_path, MaxFileBytes, &why)) {
    case regularfile::Probe::Missing:
    case regularfile::Probe::Fits:
        return true;
    case regularfile::Probe::NotRegular:
    case regularfile::Probe::TooLarge:
        break;
    case regularfile::Probe::Unreadable:
        why = QStringLiteral("it cannot be read (%1)").arg(why);
        break;
    }
    qCWarning(lcSettings) << "settings file not used:" << m_path << why;
    if (m_settings) {
        // Carry this run's values over; nothing is written to the file from now on.
        const QStringList keys = m_settings->allKeys();
        for (const QString& key : keys)
            m_memory.insert(key, m_settings->value(key).toString());
        m_settings.reset();
    }
    if (!m_toldFileProblem) {
        m_toldFileProblem = true;
        if (m_notice)
            m_notice(fileNotUsedText(m_path, why));
    }
    return false;
}

QVariant IniSettingsStore::value(const QString& key, const QVariant& defaultValue) const
{
    if (m_settings)
        return m_settings->value(key, defaultValue);
    const auto it = m_memory.constFind(key);
    return it == m_memory.cend() ? defaultValue : QVariant(*it);
}

void IniSettingsStore::setValue(const QString& key, const QString& value)
{
    if (fileStillUsable())
        m_settings->setValue(key, value);
    else
        m_memory.insert(key, value);
}

void IniSettingsStore::remove(const QString& group)
{
    if (fileStillUsable()) {
        m_settings->remove(group);
        return;
    }
    const QString prefix = group + QLatin1Char('/');
    m_memory.removeIf([&](const auto& item) { return item.key() == group || item.key().startsWith(prefix); });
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
    if (!fileStillUsable())
        return;
    m_settings->sync();
    if (m_settings->status() != QSettings::NoError && !m_toldFileProblem) {
        m_toldFileProblem = true;
        if (m_notice)
            m_notice(cannotSaveText(m_settings->fileName()));
    }
}

SecretKey IniSettingsStore::passwordKey() const
{
    const QString named = value(keyOf(account::Account, account::Section, account::Key)).toString();
    return SecretKey::forAccount(SecretAppName, named, m_accountServer);
}

// Only "no" erases the account at close, so only "no" keeps the password out of
// the keyring (any account's and server's of this file: nothing is left behind);
// any other flag keeps it, for the account and server it is used with.
void IniSettingsStore::keepPassword(const QString& saveFlag)
{
    if (!m_password || !m_secrets)
        return;
    if (saveFlag == QLatin1String("no")) {
        if (!m_secrets->clearAll(SecretAppName))
            qCInfo(lcSettings) << "no keyring to clear the password from";
        return;
    }
    const SecretKey key = passwordKey();
    if (!key.belongsToAccount())
        return;  // never kept without its account
    switch (m_secrets->store(key, *m_password)) {
    case ISecretStore::Stored::Yes:
        // One kept the old way has had its day.
        if (m_secrets->clear(SecretKey::shared(SecretAppName))) {
            remove(OldPasswordAccountKey);
            sync();
        }
        return;
    case ISecretStore::Stored::Declined:
        tellSecretProblem(keyringDeclinedText());
        return;
    case ISecretStore::Stored::Unavailable:
        tellSecretProblem(noSecretServiceText());
        return;
    }
}

// The password for the account the file names, at the server in use; empty,
// with the reason kept for readProblem(), when the keyring did not give it.
QString IniSettingsStore::savedPassword()
{
    m_passwordProblem.clear();
    const SecretKey key = passwordKey();
    if (!m_secrets || !key.belongsToAccount())
        return QString();
    ISecretStore::Lookup found = m_secrets->lookup(key);
    if (found.found == ISecretStore::Found::No)
        found = adoptOldPassword(key);
    switch (found.found) {
    case ISecretStore::Found::Yes:
        return found.secret;
    case ISecretStore::Found::No:
        break;
    case ISecretStore::Found::Locked:
        m_passwordProblem = keyringLockedText();
        break;
    case ISecretStore::Found::Unavailable:
        qCInfo(lcSettings) << "no keyring to read the password from";
        m_passwordProblem = noKeyringToReadText();
        break;
    }
    return QString();
}

// A password an older version kept without its account was saved with the
// account the file named then: it is taken only while the file names that
// account, and then stored with the account and server and dropped.
ISecretStore::Lookup IniSettingsStore::adoptOldPassword(const SecretKey& key)
{
    const SecretKey old = SecretKey::shared(SecretAppName);
    const QVariant owner = value(OldPasswordAccountKey);
    if (owner.isValid() && owner.toString() != key.account)
        return ISecretStore::Lookup{};
    ISecretStore::Lookup found = m_secrets->lookup(old);
    if (found.found == ISecretStore::Found::Yes && m_secrets->store(key, found.secret) == ISecretStore::Stored::Yes
        && m_secrets->clear(old)) {
        remove(OldPasswordAccountKey);
        sync();
    }
    return found;
}

// The file is about to name another account: a password kept without its
// account is not this one's. It is dropped, or, while the keyring cannot drop
// it, the account it belongs to is noted so that it is never offered to another.
void IniSettingsStore::accountChanging(const QString& newAccount)
{
    const QString current = value(keyOf(account::Account, account::Section, account::Key)).toString();
    if (current == newAccount || value(OldPasswordAccountKey).isValid())
        return;
    if (!m_secrets || !m_secrets->clear(SecretKey::shared(SecretAppName)))
        setValue(OldPasswordAccountKey, current);
}

void IniSettingsStore::save(const QString& appName, const QString& section, const QString& key, const QString& value)
{
    if (appName == SecretAppName) {
        m_password = value;
        return;
    }
    if (appName == account::Account && section == account::Section && key == account::Key)
        accountChanging(value);
    setValue(keyOf(appName, section, key), value);
    sync();
    if (appName == SaveFlagAppName)
        keepPassword(value);
}

QString IniSettingsStore::get(const QString& appName, const QString& section, const QString& key,
                              const QString& defaultValue)
{
    if (appName == SecretAppName) {
        const QString secret = m_password ? *m_password : savedPassword();
        return secret.isEmpty() ? defaultValue : secret;
    }
    return value(keyOf(appName, section, key), defaultValue).toString();
}

void IniSettingsStore::erase(const QString& appName)
{
    if (appName == SecretAppName) {
        m_password.reset();
        if (m_secrets && !m_secrets->clearAll(appName))
            qCInfo(lcSettings) << "no keyring to clear the password from";
        return;
    }
    remove(appName);
    sync();
}

QString IniSettingsStore::readProblem(const QString& appName) const
{
    return appName == SecretAppName && !m_password ? m_passwordProblem : QString();
}

IniSettingsStore::Service IniSettingsStore::service()
{
    Service service;
    service.server = value(QStringLiteral("Service/Server")).toString();
    service.webPage = value(QStringLiteral("Service/WebPage")).toString();
    service.internationalPrefix = value(QStringLiteral("Service/InternationalPrefix")).toString();
    service.turn = value(QStringLiteral("Service/Turn")).toString().trimmed();
    service.turnUser = value(QStringLiteral("Service/TurnUser")).toString();
    // A secret: the keyring keeps it, never the file. One written into the file
    // by hand is used, and moves into the keyring (and out of the file) as soon
    // as the keyring takes it.
    const SecretKey turnSecret = SecretKey::shared(QStringLiteral("TurnPassword"));
    const QString inFile = value(QStringLiteral("Service/TurnPassword")).toString();
    if (!inFile.isEmpty()) {
        service.turnPassword = inFile;
        if (m_secrets && m_secrets->store(turnSecret, inFile) == ISecretStore::Stored::Yes) {
            remove(QStringLiteral("Service/TurnPassword"));
            sync();
        }
    } else if (m_secrets) {
        service.turnPassword = m_secrets->lookup(turnSecret).secret;
    }
    // Present but empty is "no STUN", unlike a key that is not there.
    if (const QVariant stun = value(QStringLiteral("Service/Stun"), QVariant()); stun.isValid())
        service.stun = stun.toString();
    service.transport = value(QStringLiteral("Service/Transport")).toString();
    service.mediaEncryption = value(QStringLiteral("Service/MediaEncryption")).toString();
    service.caFile = value(QStringLiteral("Service/CaFile")).toString();
    return service;
}

IniSettingsStore::Audio IniSettingsStore::audio() const
{
    Audio audio;
    audio.playback = value(QStringLiteral("Audio/Playback")).toString();
    audio.capture = value(QStringLiteral("Audio/Capture")).toString();
    audio.ring = value(QStringLiteral("Audio/Ring")).toString();
    audio.echoCancellation = value(QStringLiteral("Audio/EchoCancellation"), true).toBool();
    return audio;
}

void IniSettingsStore::setSoundDevices(const QString& playback, const QString& capture, const QString& ring)
{
    setValue(QStringLiteral("Audio/Playback"), playback);
    setValue(QStringLiteral("Audio/Capture"), capture);
    setValue(QStringLiteral("Audio/Ring"), ring);
    sync();
}
