#include "window/frmSoftphone.h"

#include "skin/FilteredLineEdit.h"
#include "window/LineQualityMark.h"
#include "window/MuteMark.h"
#include "skin/HoverGroup.h"
#include "window/IPhoneDialogs.h"
#include "common/IUserNotifier.h"
#include "skin/ImageButton.h"
#include "phone/KeyTones.h"
#include "skin/Region.h"
#include "skin/SkinPixmap.h"
#include "skin/TrayIcon.h"
#include "common/Twips.h"
#include "audio/VolumePanel.h"
#include "skin/clsTooltip.h"
#include "skin/modMoveForm.h"
#include "skin/modShape.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>

namespace {

// 15 twips to the pixel; the window is 4450 x 6540 twips.
constexpr int kWindowWidthTwips = 4450;
constexpr int kWindowHeightTwips = 6540;
constexpr int kSkinWidth = 298;
constexpr int kSkinHeight = 394;

QPixmap skinPicture(const QString& name)
{
    return skin::pixmap(QStringLiteral(":/skin/main/%1.png").arg(name));
}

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

frmSoftphone::frmSoftphone(Phone& phone, WindowServices services, QWidget* parent)
    : QWidget(parent, Qt::FramelessWindowHint), m_phone(phone), m_services(std::move(services))
{
    setObjectName(QStringLiteral("frmSoftphone"));
    setWindowTitle(QString());
    setWindowIcon(QIcon(QStringLiteral(":/skin/trayicon.png")));
    // The outline comes from the skin; compositors show the shape through this.
    setAttribute(Qt::WA_TranslucentBackground);
    buildControls();
    connectPhone();
}

frmSoftphone::~frmSoftphone()
{
    // The phone may outlive the window: its prompt must not call back into it.
    m_phone.setAccountPrompt(nullptr);
}

ImageButton* frmSoftphone::addButton(const QString& name, const QString& accessibleName, const QString& off,
                                     const QString& on, int left, int top, int width, int height, bool rearmOnRelease)
{
    auto* b = new ImageButton(m_picture1);
    b->setObjectName(name);
    b->setAccessibleName(accessibleName);
    b->setText(accessibleName);
    b->setGeometry(twips::rect(left, top, width, height));
    // Every lit button starts with its off picture, so the keypad looks even
    // before the pointer has passed over it.
    if (on.isEmpty()) {
        b->setPicture(skinPicture(off));
    } else {
        b->setPictures(skinPicture(off), skinPicture(on), false);
        m_hover->add(b, rearmOnRelease);
    }
    return b;
}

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
    // No accessible name: a screen reader reads the label's own text, the status.
    m_lblMsg->setAccessibleDescription(QStringLiteral("Status"));
    m_lblMsg->setGeometry(twips::rect(1080, 885, 2055, 255));
    m_lblMsg->setTextFormat(Qt::PlainText);
    setGreyBackground(m_lblMsg);

    m_timeMsg = new QLabel(m_picture1);
    m_timeMsg->setObjectName(QStringLiteral("timeMsg"));
    m_timeMsg->hide();
    m_lblBalance = new QLabel(m_picture1);
    m_lblBalance->setObjectName(QStringLiteral("lblBalance"));
    m_lblBalance->hide();

    m_cmbPhoneNo1 = new QComboBox(m_picture1);
    m_cmbPhoneNo1->setObjectName(QStringLiteral("cmbPhoneNo1"));
    m_cmbPhoneNo1->setAccessibleName(QStringLiteral("Number"));
    // The combo box keeps the keyboard focus and hands typed keys to its line edit
    // by a direct call; the line edit's own key handling is where they all pass.
    auto* numberEdit = new FilteredLineEdit(&keytones::isKeyCharacter);
    numberEdit->setObjectName(QStringLiteral("cmbPhoneNo1Edit"));
    numberEdit->setAccessibleName(QStringLiteral("Number"));
    numberEdit->setKeyHandler([this](QKeyEvent* key) { return numberKeyPressed(key); });
    numberEdit->setRefusalHandler([this] { showMessage(inputerror::Text, inputerror::Caption, NoticeIcon::Warning); });
    // A number pasted as people write it ("+1 (555) 010-0199") goes in as the box
    // takes it; anything else is refused whole, as before.
    numberEdit->setPasteNormalizer([this](const QString& text) {
        const std::optional<QString> number = m_phone.numberFromWritten(text);
        return number ? *number : text;
    });
    m_cmbPhoneNo1->setLineEdit(numberEdit);
    m_cmbPhoneNo1->setInsertPolicy(QComboBox::NoInsert);
    m_cmbPhoneNo1->setGeometry(twips::rect(1080, 1190, 2160, 315));
    setGreyBackground(m_cmbPhoneNo1);

    // Picture buttons: name, what it does, off and on pictures, place.
    m_call = addButton("Picture6", "Call", "offPC", "onPC", 450, 3400, 585, 780);
    m_endCall = addButton("Picture8", "End call", "offCB", "onCB", 3530, 3400, 600, 765);
    struct Key {
        const char* name;
        QChar ch;
        const char* label;
        const char* pic;
        int left, top;
    };
    const Key keys[] = {
        {"Picture20", '1', "1", "1", 1150, 3420}, {"Picture21", '2', "2", "2", 1900, 3420},
        {"Picture22", '3', "3", "3", 2700, 3420}, {"Picture25", '4', "4", "4", 1150, 3855},
        {"Picture26", '5', "5", "5", 1900, 3855}, {"Picture27", '6', "6", "6", 2700, 3855},
        {"Picture30", '7', "7", "7", 1150, 4275}, {"Picture31", '8', "8", "8", 1900, 4275},
        {"Picture32", '9', "9", "9", 2700, 4275}, {"Picture35", '*', "Star", "y", 1150, 4695},
        {"Picture36", '0', "0", "0", 1900, 4680}, {"Picture37", '#', "Pound", "Hash", 2700, 4695},
    };
    for (const Key& k : keys) {
        auto* b = addButton(k.name, k.label, QStringLiteral("off") + k.pic, QStringLiteral("on") + k.pic, k.left, k.top,
                            720, 405);
        const QChar ch = k.ch;
        connect(b, &ImageButton::clicked, &m_phone, [this, ch] { m_phone.keypad(ch); });
    }
    m_clear = addButton("Picture16", "Clear number", "offDel", "onDel", 3360, 2280, 585, 270);
    m_back = addButton("Picture17", "Delete last digit", "offBack", "onBack", 4440, 6240, 585, 270);
    m_back->hide();
    auto* history5 = addButton("Picture5", "Call history", "offcallh", "oncallh", 4200, 0, 360, 345);
    history5->hide();
    auto* book = addButton("Picture11", "Phone book", "offPB", "onPB", 1570, 2710, 330, 315);
    m_tuning = addButton("Picture13", "Audio tuning", "logOff", "logOn", 2390, 2700, 360, 345);
    // The login and recent-calls buttons open their dialog without taking the
    // pointer back on release.
    auto* login = addButton("Picture2", "Login", "offAdo", "onAdo", 3330, 2670, 330, 345, false);
    auto* recent = addButton("Picture3", "Recent calls", "offEnd", "onEnd", 680, 2670, 405, 345, false);
    auto* banner = addButton("Picture4", "Provider web page", "banner", QString(), 1440, 360, 1695, 435);
    banner->setToolTip(QStringLiteral("Welcome To Quorvix"));
    auto* closeButton = addButton("Picture40", "Close", "close", QString(), 3870, 160, 180, 180);
    auto* trayButton = addButton("Picture41", "Hide to tray", "tray", QString(), 4105, 360, 180, 180);

    connect(m_call, &ImageButton::clicked, &m_phone, &Phone::callButton);
    connect(m_endCall, &ImageButton::clicked, &m_phone, &Phone::endCallButton);
    connect(m_clear, &ImageButton::clicked, &m_phone, &Phone::clearNumber);
    connect(m_back, &ImageButton::clicked, &m_phone, &Phone::deleteLastDigit);
    connect(book, &ImageButton::clicked, this, [this] {
        if (m_services.dialogs)
            m_services.dialogs->runPhoneBook(*this);
    });
    connect(recent, &ImageButton::clicked, this, [this] {
        if (m_services.dialogs)
            m_services.dialogs->runRecentCalls(*this);
    });
    connect(m_tuning, &ImageButton::clicked, this, &frmSoftphone::onTuningWizard);
    connect(login, &ImageButton::clicked, this, &frmSoftphone::onLoginButton);
    connect(banner, &ImageButton::clicked, this, &frmSoftphone::onWebPage);
    connect(closeButton, &ImageButton::clicked, this, &frmSoftphone::exitSequence);
    connect(trayButton, &ImageButton::clicked, this, &frmSoftphone::onHideToTray);

    m_volume = new VolumePanel(m_picture1, m_services.sounds, m_services.dingPath);

    m_mnuSettings = new QMenu(this);
    m_mnuSettings->setObjectName(QStringLiteral("mnuSettings"));
    m_mnuLoginAs = m_mnuSettings->addAction(QStringLiteral("&Login As..."));
    m_mnuLoginAs->setObjectName(QStringLiteral("mnuLoginAs"));
    m_mnuVOICE = m_mnuSettings->addAction(QStringLiteral("&Tuning Wizard"));
    m_mnuVOICE->setObjectName(QStringLiteral("mnuVOICE"));
    connect(m_mnuLoginAs, &QAction::triggered, this, &frmSoftphone::onLoginAs);
    connect(m_mnuVOICE, &QAction::triggered, this, &frmSoftphone::onTuningWizard);
    // During a call: the microphone muted and the call held, from here, the tray's
    // menu and their shortcuts while the window has the focus.
    m_mnuSettings->addSeparator();
    m_mnuMute = m_mnuSettings->addAction(QStringLiteral("&Mute Microphone"));
    m_mnuMute->setObjectName(QStringLiteral("mnuMute"));
    m_mnuMute->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
    m_mnuHold = m_mnuSettings->addAction(QStringLiteral("&Hold Call"));
    m_mnuHold->setObjectName(QStringLiteral("mnuHold"));
    m_mnuHold->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    for (QAction* a : {m_mnuMute, m_mnuHold}) {
        a->setCheckable(true);
        a->setEnabled(false);
        a->setShortcutContext(Qt::WindowShortcut);
        addAction(a);  // the shortcut works with the menu closed
    }
    // A triggered action has already flipped its check: the phone's answer puts it right.
    connect(m_mnuMute, &QAction::triggered, this, [this] {
        m_phone.toggleMute();
        m_mnuMute->setChecked(m_phone.muted());
    });
    connect(m_mnuHold, &QAction::triggered, this, [this] {
        m_phone.toggleHold();
        m_mnuHold->setChecked(m_phone.onHold());
    });

    // The microphone mark of the face mutes too; the line's bars sit on the display.
    m_muteMark = new MuteMark(m_picture1);
    m_muteMark->setGeometry(125, 106, 16, 18);
    m_muteMark->setEnabled(false);
    connect(m_muteMark, &MuteMark::clicked, this, [this] {
        m_phone.toggleMute();
        m_muteMark->setMuted(m_phone.muted());
    });
    m_lineQuality = new LineQualityMark(m_picture1);
    m_lineQuality->setGeometry(212, 61, 14, 13);
    m_lineQuality->hide();

    // The tray icon's menu: the same two commands and a way to quit.
    m_trayMenu = new QMenu(this);
    m_trayMenu->addAction(m_mnuLoginAs);
    m_trayMenu->addAction(m_mnuVOICE);
    m_trayMenu->addSeparator();
    m_trayMenu->addAction(m_mnuMute);
    m_trayMenu->addAction(m_mnuHold);
    m_trayMenu->addSeparator();
    connect(m_trayMenu->addAction(QStringLiteral("&Quit")), &QAction::triggered, this, &frmSoftphone::exitSequence);
    m_tray = new TrayIcon(*this, m_trayMenu);
}

ImageButton* frmSoftphone::button(const QString& name) const
{
    return m_picture1->findChild<ImageButton*>(name);
}

// What the phone tells, shown on the controls.
void frmSoftphone::connectPhone()
{
    m_phone.setAccountPrompt([this] {
        const LoginOutcome outcome = m_services.dialogs ? m_services.dialogs->runLogin(*this) : LoginOutcome::Dismissed;
        // The program is leaving (a signal, the logout) while the dialog was up:
        // as EXIT, nothing is registered.
        return m_closing ? LoginOutcome::Exited : outcome;
    });
    connect(&m_phone, &Phone::statusChanged, m_lblMsg, &QLabel::setText);
    connect(&m_phone, &Phone::numberChanged, this, &frmSoftphone::showNumber);
    connect(&m_phone, &Phone::controlsChanged, this, &frmSoftphone::showControls);
    connect(&m_phone, &Phone::creditShown, m_timeMsg, &QLabel::setText);
    connect(&m_phone, &Phone::balanceShown, m_lblBalance, &QLabel::setText);
    connect(&m_phone, &Phone::numberBoxFocusWanted, this, [this] { m_cmbPhoneNo1->setFocus(); });
    connect(&m_phone, &Phone::message, this, &frmSoftphone::showMessage);
    connect(&m_phone, &Phone::noticeChanged, this, &frmSoftphone::showNotice);
    connect(&m_phone, &Phone::encryptedChanged, this, &frmSoftphone::showEncrypted);
    connect(&m_phone, &Phone::missedCall, this, &frmSoftphone::countMissedCall);
    connect(&m_phone, &Phone::callStateChanged, this, &frmSoftphone::showCallState);
    connect(&m_phone, &Phone::mutedChanged, this, [this](bool muted) {
        m_muteMark->setMuted(muted);
        m_mnuMute->setChecked(muted);
    });
    connect(&m_phone, &Phone::holdChanged, m_mnuHold, &QAction::setChecked);
    connect(&m_phone, &Phone::qualityChanged, m_lineQuality, &LineQualityMark::showQuality);
    // What the user types goes to the phone as it is typed.
    connect(m_cmbPhoneNo1, &QComboBox::editTextChanged, &m_phone, &Phone::setNumber);
    m_lblMsg->setText(m_phone.status());
    showNumber(m_phone.number());
    showControls(m_phone.controls());
}

void frmSoftphone::showNumber(const QString& text)
{
    if (m_cmbPhoneNo1->currentText() != text)
        m_cmbPhoneNo1->setEditText(text);
}

void frmSoftphone::showControls(Phone::Controls controls)
{
    const bool idle = controls == Phone::Controls::Idle;
    m_call->setEnabled(idle);
    m_clear->setEnabled(idle);
    m_back->setEnabled(idle);
    m_cmbPhoneNo1->setEnabled(idle);
    m_tuning->setEnabled(true);
    m_endCall->setEnabled(!idle);
}

void frmSoftphone::showMessage(const QString& text, const QString& caption, NoticeIcon icon)
{
    if (m_services.notifier)
        m_services.notifier->notify(text, caption, icon, this);
}

// Why the last call ended (or that it has no sound), where a person looks for
// more than the status line's word and where a screen reader reads it; the
// status line's own text stays.
void frmSoftphone::showNotice(const QString& text)
{
    m_notice = text;
    describeStatus();
}

void frmSoftphone::showEncrypted(bool encrypted)
{
    m_encrypted = encrypted;
    describeStatus();
}

void frmSoftphone::describeStatus()
{
    QStringList told;
    if (m_encrypted)
        told << QStringLiteral("This call is encrypted.");
    if (!m_notice.isEmpty())
        told << m_notice;
    const QString text = told.join(QLatin1Char(' '));
    m_lblMsg->setToolTip(text);
    m_lblMsg->setAccessibleDescription(text.isEmpty() ? QStringLiteral("Status") : QStringLiteral("Status: ") + text);
}

void frmSoftphone::showCallState(CallState state)
{
    const bool live = phonestate::isLive(state);
    m_mnuMute->setEnabled(live);
    m_muteMark->setEnabled(live);
    m_mnuHold->setEnabled(state == CallState::Connected);
    if (state == CallState::Connected) {
        m_lineQuality->showQuality({});
        m_lineQuality->show();
    } else {
        m_lineQuality->hide();
    }
}

void frmSoftphone::countMissedCall()
{
    if (inView())
        return;
    ++m_missedCalls;
    m_tray->setMissedCalls(m_missedCalls);
}

void frmSoftphone::changeEvent(QEvent* event)
{
    // Seen: the missed calls have been told.
    if (event->type() == QEvent::ActivationChange && m_missedCalls > 0 && inView()) {
        m_missedCalls = 0;
        m_tray->setMissedCalls(0);
    }
    QWidget::changeEvent(event);
}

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
        clsTooltip::Tool tip;
        tip.tool = tool;
        tip.text = text;
        tip.showMode = clsTooltip::AW_HOR_POSITIVE;
        tip.margin = 5;
        tip.centered = true;
        TT->AddTool(tip);
        // Screen readers get the tip as the control's description.
        tool->setAccessibleDescription(text);
    };
    for (const auto& [name, text] : tips)
        add(button(QString::fromLatin1(name)), QString::fromLatin1(text));
    add(m_cmbPhoneNo1, QStringLiteral("Include International Country Code"));
}

// ---- Start-up and exit -------------------------------------------------------

bool frmSoftphone::startUp()
{
    m_phone.reset();
    resize(twips::toPixels(kWindowWidthTwips), twips::toPixels(kWindowHeightTwips));
    modShape::RoundWindowShape(*this);
    registerTooltips();
    m_volume->setUp(m_services.openMixer, m_services.notifier);
    Region::shapeWindow(*this, QImage(QStringLiteral(":/skin/main/face.png")));
    m_volume->showAvailable();
    if (!m_phone.logIn()) {
        m_closedByLogin = true;
        closeMainWindow();
        return false;
    }
    return true;
}

void frmSoftphone::closeMainWindow()
{
    m_closing = true;
    close();
}

void frmSoftphone::exitSequence()
{
    m_tray->RemoveTrayIcon();
    m_phone.prepareExit();
    closeMainWindow();
}

void frmSoftphone::closeEvent(QCloseEvent* event)
{
    if (!m_closing) {
        // Closed by the window system (a keyboard shortcut, the session ending):
        // treat it as the close button, so an unsaved account does not stay behind.
        m_closing = true;
        m_tray->RemoveTrayIcon();
        m_phone.prepareExit();
    }
    m_phone.stop();
    // Unload: the mixer first, then the tooltips.
    m_volume->releaseMixer();
    delete TT;
    TT = nullptr;
    event->accept();
}

// ---- Commands ----------------------------------------------------------------------

void frmSoftphone::onLoginButton()
{
    if (m_services.dialogs && m_services.dialogs->runLogin(*this) == LoginOutcome::Exited) {
        m_closedByLogin = true;
        closeMainWindow();
    }
}

void frmSoftphone::onLoginAs()
{
    if (!m_phone.loginAs()) {
        m_closedByLogin = true;
        closeMainWindow();
    }
}

void frmSoftphone::onTuningWizard()
{
    m_phone.InvokeTuningWizard(static_cast<quintptr>(winId()));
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

bool frmSoftphone::inView() const
{
    if (m_tray && m_tray->blnInTray())
        return false;
    return isVisible() && !isMinimized() && isActiveWindow();
}

void frmSoftphone::bringForward()
{
    if (m_tray && m_tray->blnInTray()) {
        m_tray->NoSysIcon(true);
        return;
    }
    showNormal();
    raise();
    activateWindow();
}

// ---- Keys ------------------------------------------------------------------------

// A key typed into the number box, before the box takes it: the phone's key
// filter decides. Keys that type nothing (arrows, Home, Shift) edit as usual.
bool frmSoftphone::numberKeyPressed(QKeyEvent* key)
{
    const QString text = key->text();
    return !text.isEmpty() && m_phone.numberKeyTyped(text.at(0));
}

// Keys that nothing with the focus took, such as keys typed during a call, when the
// number box is disabled: the keypad's characters act as if their key were clicked.
// The keys a desktop delivers for a headset's buttons and for phone keys:
// XF86Phone, the kernel's KEY_PICKUP_PHONE and KEY_HANGUP_PHONE (keysyms of the
// evdev range, which Qt leaves unnamed), Qt's call keys; and the microphone-mute key.
bool frmSoftphone::callKey(const QKeyEvent* key)
{
    constexpr quint32 kPickupPhone = 0x10081000 + 0x1bd;
    constexpr quint32 kHangupPhone = 0x10081000 + 0x1be;
    const quint32 sym = key->nativeVirtualKey();
    const bool pickUp = key->key() == Qt::Key_Call || sym == kPickupPhone;
    const bool hangUp = key->key() == Qt::Key_Hangup || sym == kHangupPhone;
    const bool toggle = key->key() == Qt::Key_ToggleCallHangup || key->key() == Qt::Key_Phone;
    const CallState state = m_phone.callState();
    if (pickUp || (toggle && state == CallState::Ringing)) {
        m_phone.answerCall();
        return true;
    }
    if (hangUp || toggle) {
        if (state != CallState::None)
            m_phone.endCallButton();
        return true;
    }
    if (key->key() == Qt::Key_MicMute) {
        m_phone.toggleMute();
        return true;
    }
    return false;
}

void frmSoftphone::keyPressEvent(QKeyEvent* event)
{
    if (callKey(event)) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool plain = !(event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
    if (plain && text.length() == 1 && keytones::isKeyCharacter(text.at(0))) {
        m_phone.keypad(text.at(0));
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool frmSoftphone::eventFilter(QObject* watched, QEvent* event)
{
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
    const double x = mouse->position().x() * twips::PerPixel;
    const double y = mouse->position().y() * twips::PerPixel;
    switch (mouse->type()) {
    case QEvent::MouseButtonPress:
        m_pressAt = mouse->position().toPoint();
        modMoveForm::DragStart(*this, x, y);
        return true;
    case QEvent::MouseMove:
        if (mouse->buttons() == Qt::LeftButton)
            modMoveForm::DragMove(*this, x, y);
        return mouse->buttons() != Qt::NoButton;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::RightButton && mouse->position().toPoint() == m_pressAt) {
            modMoveForm::DragEnd(*this, x, y);
            m_mnuSettings->popup(mouse->globalPosition().toPoint());
            return true;
        }
        modMoveForm::DragEnd(*this, x, y);
        return true;
    default:
        return false;
    }
}
