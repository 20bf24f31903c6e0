#pragma once

#include "account/ISecretStore.h"
#include "account/ISettingsStore.h"

#include <QHash>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

class QSettings;

// The settings store on this desktop: an INI file in the user's config folder,
// except the "Password" value, which never goes to the file. A password written
// is held in memory for this run; it goes on to the secret store only when the
// "Save" flag written after it (the login dialog writes the password first) is
// not "no", and the secret store's copy is cleared when it is "no". So an
// unticked "Save " box leaves nothing behind, even if the phone is killed.
// When the secret store does not take the password, it stays in memory for this
// run; when the file cannot be written, values live in memory for this run. Each
// of these is told to the user once, through the notice callback.
//
// It is the only writer of the file. Besides the account it keeps, in sections
// of their own, where the calling service lives ("Service", set by hand or by a
// deployment, never written here) and the sound devices of the tuning wizard
// ("Audio").
//
// The password in the keyring belongs to an account and a server: it is stored
// with the account the file names and the server set with setAccountServer(),
// and only looked up by both, so it is never offered to another account or sent
// to another server. One kept by an older version without its account is taken
// for the account the file names (it was saved with it) and stored again the new
// way; once the file names another account it is never offered (the account it
// belongs to is noted in the file when the keyring cannot drop it then).
class IniSettingsStore final : public ISettingsStore {
public:
    using Notice = std::function<void(const QString&)>;

    // "Service": empty texts when not set.
    struct Service {
        QString server;               // "Server": host[:port] of the registrar and proxy
        QString webPage;              // "WebPage"
        std::optional<QString> stun;  // "Stun": host[:port]; absent: the service's own; empty: none
        QString internationalPrefix;  // "InternationalPrefix": what a leading "+" stands for; empty: "00"
        // "Turn": host[:port] of a TURN server that relays call audio where
        // nothing else gets through (a far end speaking ICE); empty: none.
        // "TurnUser": its user; its password lives in the keyring ("TurnPassword"
        // in the file is moved there).
        QString turn;
        QString turnUser;
        QString turnPassword;
        QString transport;        // "Transport": "udp", "tcp" or "tls"; empty: udp
        QString mediaEncryption;  // "MediaEncryption": "none", "srtp", "dtls" or "zrtp"; empty: the transport's
        QString caFile;           // "CaFile": a PEM file of the provider's own CA; empty: none
    };
    // "Audio": the engine's device ids (empty: its default) and echo cancellation
    // (on unless "false").
    struct Audio {
        QString playback;              // "Playback"
        QString capture;               // "Capture"
        QString ring;                  // "Ring"
        bool echoCancellation = true;  // "EchoCancellation"
    };

    IniSettingsStore(const QString& iniPath, std::unique_ptr<ISecretStore> secrets, Notice notice);
    ~IniSettingsStore() override;

    void save(const QString& appName, const QString& section, const QString& key, const QString& value) override;
    QString get(const QString& appName, const QString& section, const QString& key,
                const QString& defaultValue) override;
    void erase(const QString& appName) override;
    QString readProblem(const QString& appName) const override;

    // The server the account registers with ("host[:port]"): with the account,
    // the password's key in the keyring. Set before the password is read.
    void setAccountServer(const QString& server) { m_accountServer = server; }

    // Reading the service moves a TURN password written into the file by hand
    // into the keyring, and out of the file, once the keyring takes it.
    Service service();
    Audio audio() const;
    // Keeps the three devices; echo cancellation is left as it is in the file.
    void setSoundDevices(const QString& playback, const QString& capture, const QString& ring);

    static const QString SecretAppName;    // "Password"
    static const QString SaveFlagAppName;  // "Save"
    static QString noSecretServiceText();
    static QString keyringDeclinedText();
    // Why the login dialog's password field is empty.
    static QString keyringLockedText();
    static QString noKeyringToReadText();
    static QString cannotSaveText(const QString& path);
    // why: what is wrong with the file ("it is not a regular file").
    static QString fileNotUsedText(const QString& path, const QString& why);

    // A real file holds a few hundred bytes.
    static constexpr qint64 MaxFileBytes = 64 * 1024;

private:
    static QString keyOf(const QString& appName, const QString& section, const QString& key);
    void keepPassword(const QString& saveFlag);
    QString savedPassword();
    ISecretStore::Lookup adoptOldPassword(const SecretKey& key);
    void accountChanging(const QString& newAccount);
    SecretKey passwordKey() const;
    void tellSecretProblem(const QString& text);
    void sync();
    bool fileStillUsable();
    QVariant value(const QString& key, const QVariant& defaultValue = QVariant()) const;
    void setValue(const QString& key, const QString& value);
    void remove(const QString& group);

    QString m_path;
    // Null while the file is not used: then this run's values live in m_memory.
    std::unique_ptr<QSettings> m_settings;
    QHash<QString, QString> m_memory;
    std::unique_ptr<ISecretStore> m_secrets;
    std::optional<QString> m_password;  // written during this run: it wins over the secret store
    QString m_accountServer;
    QString m_passwordProblem;  // why the last read of the password came back empty
    Notice m_notice;
    bool m_toldFileProblem = false;
    bool m_toldSecretProblem = false;
};
