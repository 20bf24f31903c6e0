/*
 * Builds the frameless, skinned login dialog, fills it from the settings store and writes the
 * fields back when LOGIN is pressed. The constructor reads the saved password, account and server
 * into members through ReadProfile, copies them into the fields, and ticks Save when any of them
 * is set. When no password came back, it shows the store's reason below the buttons. onLogin
 * checks the fields, copies them into the members, writes them through SaveProfile along with the
 * Save flag, and then accepts. Each way out records an Outcome that the caller reads after the
 * dialog closes.
 */
#include "account/dialog/frmLogin.h"

#include "account/AccountSettings.h"
#include "phone/AccountText.h"
#include "account/ISettingsStore.h"
#include "common/IUserNotifier.h"
#include "skin/DialogKeys.h"
#include "skin/FaceDrag.h"
#include "skin/FilteredLineEdit.h"
#include "skin/Region.h"
#include "skin/SkinPixmap.h"
#include "common/Twips.h"

#include <QCheckBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

const QString frmLogin::BlankMessage = QStringLiteral("User Name and Password must not be blank");

namespace {

// Filling the background makes each label a white box with black text over the skin picture,
// instead of letting the skin show through behind the text.
QLabel* whiteLabel(const QString& text, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setAutoFillBackground(true);
    QPalette pal = label->palette();
    pal.setColor(QPalette::Window, Qt::white);
    pal.setColor(QPalette::WindowText, Qt::black);
    label->setPalette(pal);
    return label;
}

}  // namespace

frmLogin::frmLogin(ISettingsStore& store, IUserNotifier& notifier, QWidget* parent)
    : QDialog(parent), m_store(store), m_notifier(notifier)
{
    setWindowTitle(QStringLiteral("Please Enter Your Pin"));
    setObjectName(QStringLiteral("frmLogin"));
    // Matches the skin picture's geometry below, so the picture covers the whole window and
    // Region::shapeWindow can cut the outline from the same image.
    setFixedSize(216, 228);
    // The skin is the whole face; its outline is the window's.
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(0, 0, 216, 228);
    m_picture1->setPixmap(skin::pixmap(QStringLiteral(":/skin/login.png")));
    new FaceDrag(m_picture1);

    auto* label1 = whiteLabel(QStringLiteral("Sip IP/Domain"), m_picture1);
    label1->setGeometry(twips::rect(240, 480, 1095, 255));
    label1->hide();
    // The server field stays hidden but still holds the saved server. onLogin saves its text, so
    // the server is kept through a login without being editable here.
    m_txtSip = new QLineEdit(m_picture1);
    m_txtSip->setObjectName(QStringLiteral("txtSip"));
    m_txtSip->setGeometry(twips::rect(1440, 480, 1575, 285));
    m_txtSip->hide();

    auto* label3 = whiteLabel(QStringLiteral("Account/Pin"), m_picture1);
    label3->setGeometry(twips::rect(240, 840, 1095, 255));
    // At most 15 characters typed or pasted; an account saved longer is shown whole.
    auto* account = new FilteredLineEdit([](QChar) { return true; }, m_picture1);
    account->setTypingLimit(15);
    m_txtAcctNo = account;
    m_txtAcctNo->setObjectName(QStringLiteral("txtAcctNo"));
    m_txtAcctNo->setAccessibleName(QStringLiteral("Account/Pin"));
    m_txtAcctNo->setGeometry(twips::rect(1320, 840, 1455, 285));
    label3->setBuddy(m_txtAcctNo);

    auto* label2 = whiteLabel(QStringLiteral("Password"), m_picture1);
    label2->setGeometry(twips::rect(360, 1200, 975, 255));
    m_txtPassword = new QLineEdit(m_picture1);
    m_txtPassword->setObjectName(QStringLiteral("txtPassword"));
    m_txtPassword->setAccessibleName(QStringLiteral("Password"));
    m_txtPassword->setGeometry(twips::rect(1320, 1200, 1455, 285));
    m_txtPassword->setEchoMode(QLineEdit::Password);
    // Each character shows as "*", whatever the desktop style would draw.
    m_txtPassword->setStyleSheet(QStringLiteral("QLineEdit { lineedit-password-character: 42; }"));
    label2->setBuddy(m_txtPassword);

    m_chkbxSaveSettings = new QCheckBox(QStringLiteral("Save "), m_picture1);
    m_chkbxSaveSettings->setObjectName(QStringLiteral("chkbxSaveSettings"));
    m_chkbxSaveSettings->setGeometry(twips::rect(2040, 1680, 855, 255));

    m_cmdLogin = new QPushButton(QStringLiteral("LOGIN"), m_picture1);
    m_cmdLogin->setObjectName(QStringLiteral("cmdLogin"));
    m_cmdLogin->setGeometry(twips::rect(600, 2160, 800, 300));
    m_cmdLogin->setAutoDefault(false);
    m_cmdExit = new QPushButton(QStringLiteral("EXIT"), m_picture1);
    m_cmdExit->setObjectName(QStringLiteral("cmdExit"));
    m_cmdExit->setGeometry(twips::rect(1800, 2160, 800, 300));
    m_cmdExit->setAutoDefault(false);

    // Below the buttons, on the face's blank lower part; shown only when needed.
    m_lblPasswordNote = whiteLabel(QString(), m_picture1);
    m_lblPasswordNote->setObjectName(QStringLiteral("lblPasswordNote"));
    m_lblPasswordNote->setGeometry(twips::rect(240, 2520, 2760, 600));
    m_lblPasswordNote->setWordWrap(true);
    QFont small = m_lblPasswordNote->font();
    // The note uses 85 % of the label's default size, for example 10 pt becomes 8.5 pt, so a
    // longer reason fits the 600-twip-high box.
    small.setPointSizeF(small.pointSizeF() * 0.85);
    m_lblPasswordNote->setFont(small);
    m_lblPasswordNote->hide();

    // Follows the visual order. The hidden server field takes no focus, so Tab starts in practice
    // at the account field.
    setTabOrder(m_txtSip, m_txtAcctNo);
    setTabOrder(m_txtAcctNo, m_txtPassword);
    setTabOrder(m_txtPassword, m_chkbxSaveSettings);
    setTabOrder(m_chkbxSaveSettings, m_cmdLogin);
    setTabOrder(m_cmdLogin, m_cmdExit);

    connect(m_cmdLogin, &QPushButton::clicked, this, &frmLogin::onLogin);
    connect(m_cmdExit, &QPushButton::clicked, this, &frmLogin::onExit);

    // Load: shape the window, then fill the fields from what is saved.
    Region::shapeWindow(*this, QImage(QStringLiteral(":/skin/login.png")));
    ReadProfile();
    // Each field is set only when its value is non-empty, so an empty value leaves the field at
    // its empty default.
    if (!m_password.isEmpty() || !m_account.isEmpty() || !m_server.isEmpty()) {
        m_chkbxSaveSettings->setChecked(true);
        if (!m_server.isEmpty())
            m_txtSip->setText(m_server);
        if (!m_account.isEmpty())
            m_txtAcctNo->setText(m_account);
        if (!m_password.isEmpty())
            m_txtPassword->setText(m_password);
    }
    // showPasswordNote returns at once on an empty reason, so a store with nothing to report shows
    // no note.
    if (m_password.isEmpty())
        showPasswordNote(m_store.readProblem(account::Password));
    m_txtAcctNo->setFocus();
}

void frmLogin::ReadProfile()
{
    // Reads into members only; the constructor decides what reaches the fields.
    m_password = account::read(m_store, account::Password);
    m_account = account::read(m_store, account::Account);
    m_server = account::read(m_store, account::Sip);
}

// The note goes once the person types a password. The field's description
// carries it too, for a screen reader reaching the empty field.
void frmLogin::showPasswordNote(const QString& note)
{
    if (note.isEmpty())
        return;
    m_lblPasswordNote->setText(note);
    m_lblPasswordNote->show();
    m_txtPassword->setAccessibleDescription(note);
    // The label is the connection's context, so the connection ends with the label. Emptying the
    // field again brings back both the note and the description.
    connect(m_txtPassword, &QLineEdit::textChanged, m_lblPasswordNote, [this](const QString& text) {
        m_lblPasswordNote->setVisible(text.isEmpty());
        m_txtPassword->setAccessibleDescription(text.isEmpty() ? m_lblPasswordNote->text() : QString());
    });
}

void frmLogin::SaveProfile()
{
    // Writes whatever the members hold, empty values included, so clearing the hidden server field
    // replaces a saved server. The values are written whether or not Save is ticked.
    account::write(m_store, account::Password, m_password);
    account::write(m_store, account::Account, m_account);
    account::write(m_store, account::Sip, m_server);
}

void frmLogin::onLogin()
{
    // Only the account and the password are required; an empty server passes.
    if (m_txtAcctNo->text().isEmpty() || m_txtPassword->text().isEmpty()) {
        m_notifier.notify(BlankMessage, appinfo::Title, NoticeIcon::None, this);
        return;
    }
    // The account becomes the user part of the phone's SIP address: what cannot
    // stand there (a blank, "@", "<", or a saved value no key can type) is said
    // here, with the dialog still open, rather than failing the registration
    // without a word.
    if (const QString problem = account::accountProblem(m_txtAcctNo->text()); !problem.isEmpty()) {
        m_notifier.notify(problem, appinfo::Title, NoticeIcon::Warning, this);
        return;
    }
    // The members and the store change only after both checks pass, so a refused attempt leaves
    // the saved values as they were.
    m_account = m_txtAcctNo->text();
    m_server = m_txtSip->text();
    m_password = m_txtPassword->text();
    SaveProfile();
    // The checkbox only decides whether this value is "yes" or "no"; the values above are already
    // written.
    m_save = m_chkbxSaveSettings->isChecked() ? QStringLiteral("yes") : QStringLiteral("no");
    account::write(m_store, account::Save, m_save);
    // Set before accept(), so outcome() reads LoggedIn once exec() returns. A close by the window
    // system never sets it and leaves the default, Dismissed.
    m_outcome = Outcome::LoggedIn;
    accept();
}

// No default or cancel button: Enter and Escape do nothing here.
void frmLogin::keyPressEvent(QKeyEvent* event)
{
    // Accepting the event and returning keeps it from QDialog, whose own handler would accept on
    // Enter or reject on Escape.
    if (dialogkeys::isDefaultOrCancel(event)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmLogin::onExit()
{
    // Exited tells this button apart from a window-system close, which reaches reject() without
    // setting an outcome.
    m_outcome = Outcome::Exited;
    reject();
}
