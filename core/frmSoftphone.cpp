/*
 * The main phone window. It builds the skinned face out of picture buttons, the number box, the
 * volume panel, the menus and the tray icon. At start-up it logs in through the dialogs and
 * settings, starts the call engine, and registers an account profile built from the stored
 * account. Engine events then drive the call: the status label text doubles as the call state, and
 * the call and end-call handlers compare statusText() with the status constants. While a call is
 * connected, a one-second timer counts elapsed time up and credit time down. Ending a call records
 * it in the history.
 */
#include "frmSoftphone.h"

#include "AccountSettings.h"
#include "CallStatus.h"
#include "IKeyTonePlayer.h"
#include "IPhoneDialogs.h"
#include "IRTCClientProvisioning.h"
#include "IRTCProfile.h"
#include "IRTCSession.h"
#include "ISettingsStore.h"
#include "IUserNotifier.h"
#include "ImageButton.h"
#include "KeyTones.h"
#include "ProvisioningProfile.h"
#include "RecentCallFile.h"
#include "ResultText.h"
#include "Twips.h"
#include "VolumePanel.h"
#include "HoverGroup.h"
#include "Region.h"
#include "SkinPixmap.h"
#include "TrayIcon.h"
#include "clsTooltip.h"
#include "modMoveForm.h"
#include "modShape.h"

#include <QAction>
#include <QIcon>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QMenu>
#include <QMouseEvent>
#include <QTimer>

#include <limits>

// Warnings and above are on by default; the qCInfo and qCDebug lines below stay silent unless
// logging rules enable them.
Q_LOGGING_CATEGORY(lcPhone, "softphone.core", QtWarningMsg)

namespace {

const QString kAnyName = QStringLiteral("Any Name");
const QString kNotRegisteredMessage = QStringLiteral("Sorry, you are not registered, please select Menu - LoginAs");
const QString kInputErrorMessage = QStringLiteral("Numbers 0 to 9 only, please!");
const QString kInputErrorCaption = QStringLiteral("Input Error");

// 15 twips to the pixel; the window is 4450 x 6540 twips.
constexpr int kWindowWidthTwips = 4450;
// Through twips::toPixels the window becomes 297 x 436 pixels: (4450 + 7) / 15 = 297 and (6540 +
// 7) / 15 = 436.
constexpr int kWindowHeightTwips = 6540;
// The skin picture size, already in pixels; Picture1 is placed with it unconverted.
constexpr int kSkinWidth = 298;
constexpr int kSkinHeight = 394;
// Pause between digit tones when MakeCall replays the number before dialling.
constexpr int kDialToneGapMs = 100;

// Turns a bare picture name into its resource path: "offPC" becomes ":/skin/main/offPC.png".
QPixmap skinPicture(const QString& name)
{
    return skin::pixmap(QStringLiteral(":/skin/main/%1.png").arg(name));
}

// Sets both Window and Base, so a label's background and a combo box's edit field both turn grey
// with black text. Without autofill the Window colour would not be painted behind a child widget.
void setGreyBackground(QWidget* w)
{
    w->setAutoFillBackground(true);
    QPalette pal = w->palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    pal.setColor(QPalette::Base, QColor(192, 192, 192));
    pal.setColor(QPalette::WindowText, Qt::black);
    pal.setColor(QPalette::Text, Qt::black);
    w->setPalette(pal);
}

}  // namespace

frmSoftphone::frmSoftphone(PhoneServices services, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmSoftphone"));
    setWindowTitle(QString());
    setWindowIcon(QIcon(QStringLiteral(":/skin/trayicon.png")));
    // The outline comes from the skin; compositors show the shape through this.
    setAttribute(Qt::WA_TranslucentBackground);
    // A missing pause function becomes a no-op, so MakeCall can call it without checking.
    if (!m_services.pause)
        m_services.pause = [](int) {};
    buildControls();
}

frmSoftphone::~frmSoftphone()
{
    // Calls and the profile belong to the engine; let them go before it does.
    objParticipant.reset();
    objSession.reset();
    objProfile.reset();
    // Cleared before the client it was obtained from in RegisterProfile is released.
    objProvisioning = nullptr;
    objRTCClient.reset();
}

// Buttons are made children of the face, so button() can find them by object name. Positions are
// given in twips: 450, 3400, 585, 780 become 30, 227, 39, 52 pixels.
ImageButton* frmSoftphone::addButton(const QString& name, const QString& accessibleName, const QString& off,
                                     const QString& on, int left, int top, int width, int height)
{
    auto* b = new ImageButton(m_picture1);
    b->setObjectName(name);
    b->setAccessibleName(accessibleName);
    b->setText(accessibleName);
    b->setGeometry(twips::rect(left, top, width, height));
    // Every lit button starts with its off picture, so the keypad looks even
    // before the pointer has passed over it.
    if (on.isEmpty()) {
        // A button without an on picture keeps one picture and is not added to the hover group.
        b->setPicture(skinPicture(off));
    } else {
        b->setPictures(skinPicture(off), skinPicture(on), false);
        // The login and recent-calls buttons open their dialog without taking
        // the pointer back on release.
        m_hover->add(b, name != QLatin1String("Picture2") && name != QLatin1String("Picture3"));
    }
    return b;
}

// The face is made first because every other control is its child. The hover group must exist
// before the first addButton, which uses it. The event filter on the face lets it move the window
// and open the menu.
void frmSoftphone::buildControls()
{
    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(0, 0, kSkinWidth, kSkinHeight);
    m_picture1->setPixmap(skin::pixmap(QStringLiteral(":/skin/main/face.png")));
    m_picture1->installEventFilter(this);
    m_hover = new HoverGroup(this);

    m_lblMsg = new QLabel(m_picture1);
    m_lblMsg->setObjectName(QStringLiteral("lblMsg"));
    m_lblMsg->setAccessibleName(QStringLiteral("Status"));
    // 1080, 885, 2055, 255 twips become 72, 59, 137, 17 pixels.
    m_lblMsg->setGeometry(twips::rect(1080, 885, 2055, 255));
    // Plain text, so an engine description or a remote value shown as status is never read as
    // markup.
    m_lblMsg->setTextFormat(Qt::PlainText);
    setGreyBackground(m_lblMsg);

    m_timeMsg = new QLabel(m_picture1);
    m_timeMsg->setObjectName(QStringLiteral("timeMsg"));
    // The call-time and balance labels stay hidden; tick() and the disconnect handler still set
    // their text.
    m_timeMsg->hide();
    m_lblBalance = new QLabel(m_picture1);
    m_lblBalance->setObjectName(QStringLiteral("lblBalance"));
    m_lblBalance->hide();

    m_cmbPhoneNo1 = new QComboBox(m_picture1);
    m_cmbPhoneNo1->setObjectName(QStringLiteral("cmbPhoneNo1"));
    m_cmbPhoneNo1->setAccessibleName(QStringLiteral("Number"));
    m_cmbPhoneNo1->setEditable(true);
    // NoInsert keeps typed numbers out of the drop-down list; Enter is handled by
    // numberKeyPressed.
    m_cmbPhoneNo1->setInsertPolicy(QComboBox::NoInsert);
    m_cmbPhoneNo1->setGeometry(twips::rect(1080, 1190, 2160, 315));
    setGreyBackground(m_cmbPhoneNo1);
    // The filter sits on the line edit, because key presses go there and not to the combo box
    // itself.
    m_cmbPhoneNo1->lineEdit()->installEventFilter(this);

    // Picture buttons: name, what it does, off and on pictures, place.
    auto* call = addButton("Picture6", "Call", "offPC", "onPC", 450, 3400, 585, 780);
    auto* end = addButton("Picture8", "End call", "offCB", "onCB", 3530, 3400, 600, 765);
    // ch is the character appended to the number; label is the accessible name; pic is the suffix
    // of both pictures, so "y" gives "offy" and "ony" for the star key.
    struct Key { const char* name; QChar ch; const char* label; const char* pic; int left, top; };
    const Key keys[] = {
        {"Picture20", '1', "1", "1", 1150, 3420}, {"Picture21", '2', "2", "2", 1900, 3420},
        {"Picture22", '3', "3", "3", 2700, 3420}, {"Picture25", '4', "4", "4", 1150, 3855},
        {"Picture26", '5', "5", "5", 1900, 3855}, {"Picture27", '6', "6", "6", 2700, 3855},
        {"Picture30", '7', "7", "7", 1150, 4275}, {"Picture31", '8', "8", "8", 1900, 4275},
        {"Picture32", '9', "9", "9", 2700, 4275}, {"Picture35", '*', "Star", "y", 1150, 4695},
        {"Picture36", '0', "0", "0", 1900, 4680}, {"Picture37", '#', "Pound", "Hash", 2700, 4695},
    };
    for (const Key& k : keys) {
        auto* b = addButton(k.name, k.label, QStringLiteral("off") + k.pic, QStringLiteral("on") + k.pic, k.left,
                            k.top, 720, 405);
        const QChar ch = k.ch;
        // ch is captured by value, so each key appends its own character.
        connect(b, &ImageButton::clicked, this, [this, ch] { onKeypad(ch); });
    }
    auto* clear = addButton("Picture16", "Clear number", "offDel", "onDel", 3360, 2280, 585, 270);
    auto* back = addButton("Picture17", "Delete last digit", "offBack", "onBack", 4440, 6240, 585, 270);
    // The button is hidden but still exists, so button() finds it and the control-state and
    // tooltip code can address it.
    back->hide();
    auto* history5 = addButton("Picture5", "Call history", "offcallh", "oncallh", 4200, 0, 360, 345);
    history5->hide();
    auto* book = addButton("Picture11", "Phone book", "offPB", "onPB", 1570, 2710, 330, 315);
    auto* tuning = addButton("Picture13", "Audio tuning", "logOff", "logOn", 2390, 2700, 360, 345);
    auto* login = addButton("Picture2", "Login", "offAdo", "onAdo", 3330, 2670, 330, 345);
    auto* recent = addButton("Picture3", "Recent calls", "offEnd", "onEnd", 680, 2670, 405, 345);
    auto* banner = addButton("Picture4", "Provider web page", "banner", QString(), 1440, 360, 1695, 435);
    banner->setToolTip(QStringLiteral("Welcome To Quorvix"));
    auto* closeButton = addButton("Picture40", "Close", "close", QString(), 3870, 160, 180, 180);
    auto* trayButton = addButton("Picture41", "Hide to tray", "tray", QString(), 4105, 360, 180, 180);

    connect(call, &ImageButton::clicked, this, &frmSoftphone::onCallClicked);
    connect(end, &ImageButton::clicked, this, &frmSoftphone::onEndCallClicked);
    connect(clear, &ImageButton::clicked, this, &frmSoftphone::onClear);
    connect(back, &ImageButton::clicked, this, &frmSoftphone::onDeleteLast);
    connect(book, &ImageButton::clicked, this, [this] {
        if (m_services.dialogs)
            m_services.dialogs->runPhoneBook(*this);
    });
    connect(recent, &ImageButton::clicked, this, [this] {
        if (m_services.dialogs)
            m_services.dialogs->runRecentCalls(*this);
    });
    connect(tuning, &ImageButton::clicked, this, &frmSoftphone::onTuningWizard);
    connect(login, &ImageButton::clicked, this, &frmSoftphone::onLoginButton);
    connect(banner, &ImageButton::clicked, this, &frmSoftphone::onWebPage);
    connect(closeButton, &ImageButton::clicked, this, &frmSoftphone::exitSequence);
    connect(trayButton, &ImageButton::clicked, this, &frmSoftphone::onHideToTray);

    // The panel gets its sounds and ding path now; its mixer is set up later in startUp().
    m_volume = new VolumePanel(m_picture1, m_services.sounds, m_services.dingPath);

    m_tmrConnected = new QTimer(this);
    m_tmrConnected->setObjectName(QStringLiteral("tmrConnected"));
    // tick() runs once a second while a call is connected.
    m_tmrConnected->setInterval(1000);
    connect(m_tmrConnected, &QTimer::timeout, this, &frmSoftphone::tick);

    m_mnuSettings = new QMenu(this);
    m_mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    // Each action is added to the tray menu too, so both menus trigger the same slot through one
    // connection.
    m_mnuLoginAs = m_mnuSettings->addAction(QStringLiteral("&Login As..."));
    m_mnuLoginAs->setObjectName(QStringLiteral("mnuLoginAs"));
    m_mnuVOICE = m_mnuSettings->addAction(QStringLiteral("&Tuning Wizard"));
    m_mnuVOICE->setObjectName(QStringLiteral("mnuVOICE"));
    connect(m_mnuLoginAs, &QAction::triggered, this, &frmSoftphone::onLoginAs);
    connect(m_mnuVOICE, &QAction::triggered, this, &frmSoftphone::onTuningWizard);

    // The tray icon's menu: the same two commands and a way to quit.
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_mnuLoginAs);
    m_trayMenu->addAction(m_mnuVOICE);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("&Quit")), &QAction::triggered, this, &frmSoftphone::exitSequence);
    m_tray = new TrayIcon(*this, m_trayMenu);
}

ImageButton* frmSoftphone::button(const QString& name) const
{
    // findChild searches the face's descendants and gives null for an unknown name. The
    // control-state methods use the result without a check, so each name passed here must be one
    // given to addButton.
    return m_picture1->findChild<ImageButton*>(name);
}

QString frmSoftphone::statusText() const { return m_lblMsg->text(); }
QString frmSoftphone::number() const { return m_cmbPhoneNo1->currentText(); }
void frmSoftphone::setNumber(const QString& text) { m_cmbPhoneNo1->setEditText(text); }
bool frmSoftphone::callTimerActive() const { return m_tmrConnected->isActive(); }
// The only place the status label changes. statusChanged is emitted each time, even when the text
// is unchanged.
void frmSoftphone::setStatus(const QString& text)
{
    m_lblMsg->setText(text);
    emit statusChanged(text);
}

// Does nothing unless the label shows an incoming call.
void frmSoftphone::answerCall()
{
    if (statusText() == status::Incoming)
        onCallClicked();
}

void frmSoftphone::declineCall()
{
    if (statusText() == status::Incoming)
        onEndCallClicked();
}

void frmSoftphone::reportError(rtc::Result code)
{
    // Shows the numeric code; reportErrorDescription shows the engine's text for it instead.
    setStatus(status::ErrorPrefix + QString::number(code));
}

void frmSoftphone::reportErrorDescription(rtc::Result code)
{
    setStatus(status::ErrorPrefix + rtc::describeResult(code));
}

// Creates a new tooltip object on each call; closeEvent deletes it. Each name in the table must
// match an addButton name, since button() gives null otherwise.
void frmSoftphone::registerTooltips()
{
    TT = new clsTooltip(this);
    const std::pair<const char*, const char*> tips[] = {
        {"Picture6", "Click to Make Call"},
        {"Picture5", "Call History"},
        {"Picture11", "SoftPhone Book"},
        {"Picture2", "Login Server"},
        {"Picture3", "Recent Call"},
        {"Picture16", "Clear Current Number"},
        {"Picture17", "Clear Current Number one by one"},
        {"Picture8", "Click to End Call"},
        {"Picture13", "Audio Wizard"},
        {"Picture41", "Hide Application to System Tray"},
        {"Picture40", "Close and Exit Application"},
    };
    // System colours, a plain bordered tip with 5-pixel margins, centred below the
    // control, rolling open from left to right.
    const auto add = [this](QWidget* tool, const QString& text) {
        TT->AddTool(tool, text, std::nullopt, std::nullopt, false, QString(), 0, clsTooltip::AW_HOR_POSITIVE, 5, true,
                    false, 0, 0);
    };
    for (const auto& [name, text] : tips)
        add(button(QString::fromLatin1(name)), QString::fromLatin1(text));
    add(m_cmbPhoneNo1, QStringLiteral("Include International Country Code"));
}

// ---- Start-up and exit -------------------------------------------------------

bool frmSoftphone::startUp()
{
    // Registration state and idle controls are set before the login dialog, so a call tried before
    // registration finishes gets the not-registered notice.
    strRegState = regstate::NotRegistered;
    SetIdleControls();
    strAccount.clear();
    strPassword.clear();
    // The window is sized before it is shaped, since both shaping calls depend on its size. The
    // face image's shape is applied last.
    resize(twips::toPixels(kWindowWidthTwips), twips::toPixels(kWindowHeightTwips));
    modShape::RoundWindowShape(*this);
    setStatus(QString());
    setStatus(status::NotLoggedIn);
    registerTooltips();
    m_volume->setUp(m_services.openMixer, m_services.notifier);
    Region::shapeWindow(*this, QImage(QStringLiteral(":/skin/main/face.png")));
    m_volume->showAvailable();

    // False only when the login dialog chose Exit; the window is already closing, so the engine is
    // never started.
    if (!GetAccount())
        return false;
    // An empty password falls back to the account name: account 1001 with no password signs in
    // with 1001 as both.
    if (strPassword.isEmpty())
        strPassword = strAccount;
    // The engine must exist before RegisterProfile. If it failed, the profile XML is still built
    // but nothing registers.
    InitClient();
    RegisterProfile();
    return true;
}

void frmSoftphone::closeMainWindow()
{
    // Tells closeEvent not to run prepareExit. exitSequence has already run it; the login Exit
    // path closes without it.
    m_closing = true;
    close();
}

void frmSoftphone::exitSequence()
{
    prepareExit();
    closeMainWindow();
}

void frmSoftphone::prepareExit()
{
    // Removes the tray icon and ends any live call (incoming, answering, in progress or connected)
    // with the shutdown reason. A failure is only logged, so exit goes on.
    m_tray->RemoveTrayIcon();
    const QString state = statusText();
    if (state == status::Incoming || state == status::Answering || state == status::InProgress
        || state == status::Connected) {
        if (objSession) {
            const rtc::Result r = objSession->Terminate(rtc::TerminateReason::Shutdown);
            if (rtc::result::failed(r))
                qCWarning(lcPhone) << "ending the call at exit failed:" << r;
        }
    }
    // With no settings store, strSave is empty and nothing is erased; only the exact value "no"
    // erases the stored account.
    strSave = m_services.settings ? account::read(*m_services.settings, account::Save) : QString();
    if (strSave == QLatin1String("no"))
        EraseProfile();
}

// Reads each stored value first and erases only the non-empty ones. The read values overwrite
// strPassword, strAccount and strSip.
void frmSoftphone::EraseProfile()
{
    if (!m_services.settings)
        return;
    ISettingsStore& store = *m_services.settings;
    strPassword = account::read(store, account::Password);
    strAccount = account::read(store, account::Account);
    strSip = account::read(store, account::Sip);
    if (!strPassword.isEmpty())
        store.erase(account::Password);
    if (!strAccount.isEmpty())
        store.erase(account::Account);
    if (!strSip.isEmpty())
        store.erase(account::Sip);
}

void frmSoftphone::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        // Closed by the window system (a keyboard shortcut, the session ending):
        // treat it as the close button, so an unsaved account does not stay behind.
        m_closing = true;
        prepareExit();
    }
    // The close is always accepted. The timer stops and the mixer is released before the tooltips
    // are deleted. TT is set to null, so a later delete is a no-op.
    m_tmrConnected->stop();
    // Unload: the mixer first, then the tooltips.
    m_volume->releaseMixer();
    delete TT;
    TT = nullptr;
    event->accept();
}

// ---- Account and registration -------------------------------------------------

bool frmSoftphone::GetAccount()
{
    // With no dialog service the outcome counts as Dismissed, so the stored settings are still
    // read.
    const LoginOutcome outcome = m_services.dialogs ? m_services.dialogs->runLogin(*this) : LoginOutcome::Dismissed;
    if (outcome == LoginOutcome::Exited) {
        m_closedByLogin = true;
        closeMainWindow();
        return false;
    }
    // Settings are read after any outcome but Exit, so a dismissed dialog keeps whatever account
    // is already stored.
    if (m_services.settings) {
        strPassword = account::read(*m_services.settings, account::Password);
        strAccount = account::read(*m_services.settings, account::Account);
        strSip = account::read(*m_services.settings, account::Sip);
    }
    return true;
}

// Each failure up to the event filter drops the client, so a non-null objRTCClient has been
// initialized and filtered. A failed listen request keeps the client but skips the media-type
// preference.
void frmSoftphone::InitClient()
{
    if (!m_services.clientFactory)
        return;
    objRTCClient = m_services.clientFactory();
    if (!objRTCClient)
        return;
    if (rtc::result::failed(objRTCClient->Initialize())) {
        // An engine that cannot start is of no use; without it nothing registers
        // and every call is refused.
        objRTCClient.reset();
        return;
    }
    using namespace rtc::eventfilter;
    // Only these four event kinds reach onClientEvent.
    if (rtc::result::failed(objRTCClient->put_EventFilter(Client | RegistrationStateChange | SessionStateChange | Media))) {
        objRTCClient.reset();
        return;
    }
    objRTCClient->setEventHandler([this](const rtc::Event& e) { onClientEvent(e); });
    if (rtc::result::failed(objRTCClient->put_ListenForIncomingSessions(rtc::ListenMode::ListenBoth)))
        return;
    objRTCClient->SetPreferredMediaTypes(rtc::mediatype::AudioSend | rtc::mediatype::AudioReceive, true);
}

void frmSoftphone::RegisterProfile()
{
    // The XML is rebuilt from the current account each time, so Login As re-registers with new
    // values. A refused profile leaves the previous objProfile in place.
    strSIPIP = m_services.serverHost;
    strXMLProfile = profile::build(strAccount, strPassword, strSIPIP);
    if (!objRTCClient)
        return;
    objProvisioning = objRTCClient->provisioning();
    if (!objProvisioning)
        return;
    std::shared_ptr<rtc::IRTCProfile> created;
    const rtc::Result r = objProvisioning->CreateProfile(strXMLProfile, created);
    if (rtc::result::failed(r) || !created) {
        qCInfo(lcPhone) << "the account profile was refused:" << r;
        return;
    }
    objProfile = created;
    // Registration progress arrives later, as RegistrationStateChange events.
    objProvisioning->EnableProfile(objProfile, rtc::RegisterAll);
}

// Runs the login dialog but, unlike onLoginAs, does not re-read the account or re-register.
void frmSoftphone::onLoginButton()
{
    if (m_services.dialogs && m_services.dialogs->runLogin(*this) == LoginOutcome::Exited) {
        m_closedByLogin = true;
        closeMainWindow();
    }
}

void frmSoftphone::onLoginAs()
{
    if (!GetAccount())
        return;
    RegisterProfile();
}

void frmSoftphone::onTuningWizard()
{
    // Without an engine, NoObject counts as a failure, so the error notice is shown.
    const rtc::Result r = objRTCClient ? objRTCClient->InvokeTuningWizard(static_cast<quintptr>(winId()))
                                       : rtc::result::NoObject;
    if (rtc::result::failed(r) && m_services.notifier)
        m_services.notifier->notify(QStringLiteral("Error"), appinfo::Title, NoticeIcon::None);
}

void frmSoftphone::onWebPage()
{
    if (m_services.dialogs)
        m_services.dialogs->openWebPage(m_services.webPage);
}

void frmSoftphone::onHideToTray()
{
    m_tray->NoSysIcon(m_tray->blnInTray());
}

// ---- Engine events -------------------------------------------------------------

void frmSoftphone::onClientEvent(const rtc::Event& event)
{
    // Client events are accepted by the filter but ignored here.
    switch (event.type) {
    case rtc::EventType::RegistrationStateChange: OnRegistrationStateChange(event); break;
    case rtc::EventType::SessionStateChange: OnSessionStateChange(event); break;
    case rtc::EventType::Media: OnMediaEvent(event); break;
    case rtc::EventType::Client: break;
    }
}

void frmSoftphone::OnRegistrationStateChange(const rtc::Event& event)
{
    // Unregistering and Error leave both strRegState and the status text as they were. Registered
    // also focuses the number box.
    switch (event.registrationState) {
    case rtc::RegistrationState::NotRegistered:
        strRegState = regstate::NotRegistered;
        setStatus(status::NotRegistered);
        break;
    case rtc::RegistrationState::Registering:
        strRegState = regstate::Registering;
        setStatus(status::Registering);
        break;
    case rtc::RegistrationState::Registered:
        strRegState = regstate::Registered;
        setStatus(status::ReadyToCall);
        m_cmbPhoneNo1->setFocus();
        break;
    case rtc::RegistrationState::Rejected:
        strRegState = regstate::Rejected;
        setStatus(status::Rejected);
        break;
    case rtc::RegistrationState::LoggedOff:
        strRegState = regstate::LoggedOff;
        setStatus(status::LoggedOff);
        break;
    case rtc::RegistrationState::Unregistering:
    case rtc::RegistrationState::Error:
        break;
    }
}

void frmSoftphone::OnSessionStateChange(const rtc::Event& event)
{
    // An incoming call while one is connected is ignored: no status change, no ring, objSession
    // kept. Otherwise the new session replaces any current one. m_ringing records whether the ring
    // actually started.
    if (event.sessionState == rtc::SessionState::Incoming) {
        rtc::SessionState current = rtc::SessionState::Idle;
        if (objSession && rtc::result::succeeded(objSession->get_State(current))
            && current == rtc::SessionState::Connected)
            return;  // busy with a connected call: the new one is left alone
        setStatus(status::Incoming);
        m_ringing = objRTCClient && rtc::result::succeeded(objRTCClient->PlayRing(rtc::RingType::Phone, true));
        objSession = event.session;
        if (objSession)
            emit incomingCall(objSession->remoteName(), objSession->remoteUri());
        return;
    }
    // Events of a session the window does not hold (an incoming call that was left
    // alone, a call that has already been replaced) must not act on the current call.
    if (event.session && event.session != objSession)
        return;

    switch (event.sessionState) {
    case rtc::SessionState::Idle:
        setStatus(status::Idle);
        break;
    case rtc::SessionState::Answering:
        setStatus(status::Answering);
        if (objRTCClient)
            objRTCClient->PlayRing(rtc::RingType::Phone, false);
        m_ringing = false;
        break;
    case rtc::SessionState::InProgress:
        setStatus(status::InProgress);
        break;
    case rtc::SessionState::Connected:
        connectCall();
        break;
    case rtc::SessionState::Disconnected:
        // Releases the call objects and shows the idle controls. SetIdleControls also stops the
        // call timer. The hidden labels get a single space.
        objSession.reset();
        objParticipant.reset();
        setStatus(status::Disconnected);
        m_timeMsg->setText(QStringLiteral(" "));
        m_lblBalance->setText(QStringLiteral(" "));
        SetIdleControls();
        // An incoming call that hung up before it was answered: stop ringing.
        if (m_ringing && objRTCClient)
            objRTCClient->PlayRing(rtc::RingType::Phone, false);
        m_ringing = false;
        break;
    case rtc::SessionState::Incoming:
        break;
    }
}

// Credit is read from strCredit in seconds and split for the countdown: 3725 gives 1 hour, 2
// minutes, 5 seconds. If the credit does not parse or fit, timesec keeps whatever value it last
// had. Elapsed counters restart at zero.
void frmSoftphone::connectCall()
{
    setStatus(status::Connected);
    bool ok = false;
    const int credit = strCredit.trimmed().toInt(&ok);
    // timesec is a qint16, so "40000" parses but is ignored, being over 32767.
    if (ok && credit >= std::numeric_limits<qint16>::min() && credit <= std::numeric_limits<qint16>::max())
        timesec = static_cast<qint16>(credit);
    timehr1 = static_cast<qint16>(timesec / 3600);
    timesec = static_cast<qint16>(timesec % 3600);
    timemin1 = static_cast<qint16>(timesec / 60);
    timesec = static_cast<qint16>(timesec % 60);
    intConnectedSeconds = 0;
    timemin = 0;
    timehr = 0;
    m_tmrConnected->start();
    SetInCallControls();
}

void frmSoftphone::OnMediaEvent(const rtc::Event& event)
{
    qCDebug(lcPhone) << "media" << (event.mediaEventType == rtc::MediaEventType::Started ? "started" : "stopped")
                     << "type" << event.mediaType;
}

void frmSoftphone::SetInCallControls()
{
    // During a call, Call, Clear, Delete-last and the number box are off; tuning and End call are
    // on. SetIdleControls reverses this.
    button(QStringLiteral("Picture6"))->setEnabled(false);
    button(QStringLiteral("Picture16"))->setEnabled(false);
    button(QStringLiteral("Picture17"))->setEnabled(false);
    m_cmbPhoneNo1->setEnabled(false);
    button(QStringLiteral("Picture13"))->setEnabled(true);
    button(QStringLiteral("Picture8"))->setEnabled(true);
}

void frmSoftphone::SetIdleControls()
{
    button(QStringLiteral("Picture6"))->setEnabled(true);
    button(QStringLiteral("Picture16"))->setEnabled(true);
    button(QStringLiteral("Picture17"))->setEnabled(true);
    button(QStringLiteral("Picture13"))->setEnabled(true);
    m_cmbPhoneNo1->setEnabled(true);
    button(QStringLiteral("Picture8"))->setEnabled(false);
    m_tmrConnected->stop();
}

// ---- Calls -----------------------------------------------------------------------

void frmSoftphone::onCallClicked()
{
    // The one call button answers when the status shows an incoming call and dials otherwise. A
    // missing session counts as NoObject.
    if (statusText() == status::Incoming) {
        const rtc::Result r = objSession ? objSession->Answer() : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportError(r);
        return;
    }
    MakeCall();
}

void frmSoftphone::MakeCall()
{
    // Dialling needs a Registered state; otherwise only the notice is shown.
    if (strRegState != regstate::Registered) {
        if (m_services.notifier)
            m_services.notifier->notify(kNotRegisteredMessage, appinfo::Title, NoticeIcon::None);
        return;
    }
    // Replays each character's tone with a pause between them. number() is read again on each
    // pass, and a position past its end gives a null character, so a number that shrinks during a
    // pause is not indexed past its end.
    const int length = number().length();
    for (int i = 0; i < length; ++i) {
        const QString text = number();
        const QChar c = i < text.length() ? text.at(i) : QChar();
        if (keytones::isKeyCharacter(c))
            PlayKeyTone(keytones::toneNameFor(c));
        else if (c != QChar(8) && m_services.notifier)
            m_services.notifier->notify(kInputErrorMessage, kInputErrorCaption, NoticeIcon::Warning);
        m_services.pause(kDialToneGapMs);
    }
    const QString dialled = number();
    const QString uri = QStringLiteral("sip:") + dialled + QLatin1Char('@') + strSIPIP;

    // Exactly 10 characters dial PC to PC without the profile, as "5551234567" does. Any other
    // length calls a phone through objProfile.
    const bool pcToPc = dialled.length() == 10;
    std::shared_ptr<rtc::IRTCSession> created;
    rtc::Result r = rtc::result::NoObject;
    if (objRTCClient) {
        r = pcToPc ? objRTCClient->CreateSession(rtc::SessionType::PcToPc, QString(), nullptr, 0, created)
                   : objRTCClient->CreateSession(rtc::SessionType::PcToPhone, QString(), objProfile,
                                                 rtc::SessionFlagUseProfile, created);
    }
    // When the engine reports success but gives no session, the general Fail code is shown.
    if (rtc::result::failed(r) || !created)
        reportError(rtc::result::failed(r) ? r : rtc::result::Fail);
    else
        objSession = created;

    std::shared_ptr<rtc::IRTCParticipant> participant;
    r = objSession ? objSession->AddParticipant(uri, kAnyName, participant) : rtc::result::NoObject;
    if (rtc::result::failed(r))
        reportError(r);
    else
        objParticipant = participant;

    SetInCallControls();
}

void frmSoftphone::onEndCallClicked()
{
    const bool logged = m_services.history
        && m_services.history->AddRecentCall(number(), timehr, timemin, intConnectedSeconds);

    // Incoming is the default: with no session, or when the state cannot be read, the reject path
    // runs and the ring is stopped.
    rtc::SessionState state = rtc::SessionState::Incoming;
    rtc::Result r = objSession ? objSession->get_State(state) : rtc::result::NoObject;
    if (rtc::result::failed(r)) {
        reportErrorDescription(r);
        state = rtc::SessionState::Incoming;
    }
    if (state == rtc::SessionState::Incoming) {
        r = objSession ? objSession->Terminate(rtc::TerminateReason::Reject) : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportErrorDescription(r);
        r = objRTCClient ? objRTCClient->PlayRing(rtc::RingType::Phone, false) : rtc::result::NoObject;
        if (rtc::result::failed(r))
            reportErrorDescription(r);
        m_ringing = false;
    } else {
        // objSession is non-null here, since a missing session gives NoObject and so takes the
        // Incoming branch.
        r = objSession->Terminate(rtc::TerminateReason::Normal);
        if (rtc::result::failed(r))
            reportErrorDescription(r);
    }

    // Told once per run, after the call has been ended, so the call is not held up.
    if (!logged && m_services.history && !m_toldHistoryProblem && m_services.notifier) {
        // Set before notifying, so the notice appears at most once per run.
        m_toldHistoryProblem = true;
        m_services.notifier->notify(
            QStringLiteral("The call history cannot be saved: %1").arg(m_services.history->errorString()),
            appinfo::Title, NoticeIcon::Warning);
    }
}

// Elapsed time counts up: 60 seconds roll into a minute and 60 minutes into an hour. Credit counts
// down one second at a time, borrowing from minutes and then hours, so 1:00:00 becomes 0:59:59. It
// stays at 0:00:00 once reached.
void frmSoftphone::tick()
{
    if (++intConnectedSeconds == 60) {
        intConnectedSeconds = 0;
        ++timemin;
    }
    if (timemin == 60) {
        timemin = 0;
        ++timehr;
    }
    if (timesec > 0) {
        --timesec;
    } else if (timemin1 > 0) {
        --timemin1;
        timesec = 59;
    } else if (timehr1 > 0) {
        --timehr1;
        timemin1 = 59;
        timesec = 59;
    }
    // Pads to two digits with zeros: 5 shows as "05". A value over 99 shows all its digits.
    const auto two = [](qint16 v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    m_timeMsg->setText(QStringLiteral("Credit Time ") + two(timehr1) + QLatin1Char(':') + two(timemin1)
                       + QLatin1Char(':') + two(timesec));
}

// ---- Keys ------------------------------------------------------------------------

void frmSoftphone::PlayKeyTone(const QString& toneName)
{
    // While connected, keys send DTMF through the engine instead of playing a local sound. A tone
    // name without a DTMF code sends nothing.
    if (statusText() == status::Connected) {
        const std::optional<rtc::DtmfTone> code = keytones::dtmfFor(toneName);
        if (code && objRTCClient)
            objRTCClient->SendDTMF(*code);
        return;
    }
    if (m_services.tones)
        m_services.tones->play(keytones::resourceFor(toneName));
}

void frmSoftphone::onKeypad(QChar key)
{
    PlayKeyTone(keytones::toneNameFor(key));
    // The tone plays before the character is appended. The digit is added whether or not the phone
    // is registered.
    setNumber(number() + key);
}

void frmSoftphone::onClear()
{
    // The status is set to ReadyToCallCleared whatever the registration state.
    setStatus(status::ReadyToCallCleared);
    setNumber(QString());
    m_cmbPhoneNo1->setFocus();
}

void frmSoftphone::onDeleteLast()
{
    const QString text = number();
    // An empty number is left alone.
    if (!text.isEmpty())
        setNumber(text.left(text.length() - 1));
}

// Returns true to swallow the key: a non-key character after its warning, or Enter with more than
// 9 characters, which dials. Enter with a shorter number and Backspace pass on to the line edit;
// Backspace plays no tone.
bool frmSoftphone::numberKeyPressed(QKeyEvent* key)
{
    const QString text = key->text();
    if (text.isEmpty())
        return false;  // a key that types nothing (arrows, Home, Shift) edits as usual
    const QChar c = text.at(0);
    if (c == QLatin1Char('\t') || c == QChar(0x7f))
        return false;  // focus moves and Delete keep their usual meaning
    const bool isEnter = c == QLatin1Char('\r') || c == QLatin1Char('\n');
    const bool isBackspace = c == QChar(8);
    if (!keytones::isKeyCharacter(c) && !isEnter && !isBackspace) {
        if (m_services.notifier)
            m_services.notifier->notify(kInputErrorMessage, kInputErrorCaption, NoticeIcon::Warning);
        return true;
    }
    if (isEnter && number().length() > 9) {
        MakeCall();
        return true;
    }
    if (keytones::isKeyCharacter(c))
        PlayKeyTone(keytones::toneNameFor(c));
    return false;
}

bool frmSoftphone::eventFilter(QObject* watched, QEvent* event)
{
    // The face's filter is installed before the combo box is created, so m_cmbPhoneNo1 can still
    // be null here.
    if (m_cmbPhoneNo1 && watched == m_cmbPhoneNo1->lineEdit() && event->type() == QEvent::KeyPress)
        return numberKeyPressed(static_cast<QKeyEvent*>(event));
    if (watched == m_picture1
        && (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseMove
            || event->type() == QEvent::MouseButtonRelease))
        return faceMouseEvent(static_cast<QMouseEvent*>(event));
    return QWidget::eventFilter(watched, event);
}

// The face moves the window (any button; only the left one alone shows the
// outline while moving). A right click that does not move it opens the menu.
bool frmSoftphone::faceMouseEvent(QMouseEvent* mouse)
{
    // Positions go to modMoveForm in twips: pixel 10 becomes 150.
    const double x = mouse->position().x() * twips::PerPixel;
    const double y = mouse->position().y() * twips::PerPixel;
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        m_pressAt = mouse->position().toPoint();
        modMoveForm::DragStart(*this, x, y);
        return true;
    case QEvent::MouseMove:
        // The window moves only while the left button alone is held. Moves with other buttons held
        // are consumed; moves with no button pass on.
        if (mouse->buttons() == Qt::LeftButton)
            modMoveForm::DragMove(*this, x, y);
        return mouse->buttons() != Qt::NoButton;
    case QEvent::MouseButtonRelease:
        // A right release at the press point ends the drag first, then opens the settings menu at
        // the pointer's screen position. Any other release just ends the drag.
        if (mouse->button() == Qt::RightButton && mouse->position().toPoint() == m_pressAt) {
            modMoveForm::DragEnd(*this, x, y);
            m_mnuSettings->popup(mouse->globalPosition().toPoint());
            return true;
        }
        modMoveForm::DragEnd(*this, x, y);
        return true;
    default:
        // All other event types go on to the face.
        return false;
    }
}
