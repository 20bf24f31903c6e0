#pragma once

#include <QDialog>

class QCheckBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class ISettingsStore;
class IUserNotifier;

// Asks for the account number and password and writes them, with the save flag,
// to the settings store. It never touches the main window's values: the caller
// reads the account back from the store once the dialog has closed.
class frmLogin : public QDialog {
    Q_OBJECT
public:
    enum class Outcome { LoggedIn, Exited, Dismissed };

    frmLogin(ISettingsStore& store, IUserNotifier& notifier, QWidget* parent = nullptr);

    // How the dialog was left: LOGIN, EXIT, or closed by the window system.
    Outcome outcome() const { return m_outcome; }

    QLineEdit* txtSip() const { return m_txtSip; }
    QLineEdit* txtAcctNo() const { return m_txtAcctNo; }
    QLineEdit* txtPassword() const { return m_txtPassword; }
    QCheckBox* chkbxSaveSettings() const { return m_chkbxSaveSettings; }
    QPushButton* cmdLogin() const { return m_cmdLogin; }
    QPushButton* cmdExit() const { return m_cmdExit; }
    // Says why the password field is empty when the keyring did not give the
    // saved password; hidden otherwise.
    QLabel* lblPasswordNote() const { return m_lblPasswordNote; }

    static const QString BlankMessage;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ReadProfile();
    void SaveProfile();
    void showPasswordNote(const QString& note);
    void onLogin();
    void onExit();

    ISettingsStore& m_store;
    IUserNotifier& m_notifier;
    Outcome m_outcome = Outcome::Dismissed;

    QString m_account;
    QString m_password;
    QString m_server;
    QString m_save;

    QLabel* m_picture1 = nullptr;
    QLineEdit* m_txtSip = nullptr;
    QLineEdit* m_txtAcctNo = nullptr;
    QLineEdit* m_txtPassword = nullptr;
    QCheckBox* m_chkbxSaveSettings = nullptr;
    QPushButton* m_cmdLogin = nullptr;
    QPushButton* m_cmdExit = nullptr;
    QLabel* m_lblPasswordNote = nullptr;
};
