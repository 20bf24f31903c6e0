#pragma once

#include "IRTCClient.h"
#include "MixerDevice.h"
#include "RtcTypes.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QMenu;
class QAction;
class QTimer;
class QMouseEvent;
class ImageButton;
class IKeyTonePlayer;
class IPhoneDialogs;
class ISettingsStore;
class IUserNotifier;
class RecentCallFile;
class ISoundPlayer;
class VolumePanel;
class HoverGroup;
class TrayIcon;
class clsTooltip;

namespace rtc {
class IRTCClientProvisioning;
class IRTCParticipant;
class IRTCProfile;
class IRTCSession;
}  // namespace rtc

// What the main window needs from the outside world, handed in by the program
// (or by a test). Pointers are not owned and outlive the window.
struct PhoneServices {
    ISettingsStore* settings = nullptr;
    IUserNotifier* notifier = nullptr;
    IKeyTonePlayer* tones = nullptr;
    IPhoneDialogs* dialogs = nullptr;
    RecentCallFile* history = nullptr;
    rtc::ClientFactory clientFactory;
    mixer::Opener openMixer;
    ISoundPlayer* sounds = nullptr;  // the speaker knob's release sound
    QString dingPath;
    // Blocks the window for the given milliseconds between dial tones.
    std::function<void(int)> pause;
    QString serverHost;
    QString webPage;
};

// The phone's main window and the owner of all phone state: the engine client,
// the current call, the registration state and the call counters. Everything runs
// on the GUI thread, engine events included.
class frmSoftphone : public QWidget {
    Q_OBJECT
public:
    explicit frmSoftphone(PhoneServices services, QWidget* parent = nullptr);
    ~frmSoftphone() override;

    // The start-up sequence. False when the user left the login dialog with EXIT:
    // the window is then closed and the program ends.
    bool startUp();

    // Public members other windows and the tests use.
    QString strXMLProfile;
    QString strSIPIP;
    qint16 intConnectedSeconds = 0, timemin = 0, timehr = 0;
    qint16 timesec = 0, timemin1 = 0, timehr1 = 0;

    void EraseProfile();
    void MakeCall();
    void PlayKeyTone(const QString& toneName);
    void SetInCallControls();
    void SetIdleControls();

    const QString& regState() const { return strRegState; }
    QString statusText() const;
    QString number() const;
    void setNumber(const QString& text);  // what the phone book and history dialogs write
    bool closedByLogin() const { return m_closedByLogin; }
    bool callTimerActive() const;

    // Controls, for the skin and the tests.
    QComboBox* cmbPhoneNo1() const { return m_cmbPhoneNo1; }
    QLabel* lblMsg() const { return m_lblMsg; }
    QLabel* timeMsg() const { return m_timeMsg; }
    QLabel* lblBalance() const { return m_lblBalance; }
    QLabel* picture1() const { return m_picture1; }
    ImageButton* button(const QString& name) const;
    QMenu* mnuSettings() const { return m_mnuSettings; }
    QAction* mnuLoginAs() const { return m_mnuLoginAs; }
    QAction* mnuVOICE() const { return m_mnuVOICE; }
    VolumePanel* volumePanel() const { return m_volume; }
    HoverGroup* hoverGroup() const { return m_hover; }
    TrayIcon* tray() const { return m_tray; }
    clsTooltip* tooltips() const { return TT; }
    QMenu* trayMenu() const { return m_trayMenu; }

    // What the desktop around the window (a notification, the tray) may do: the
    // same as the call and end-call buttons, and only while a call is ringing.
    void answerCall();
    void declineCall();

    // The credit text; normally empty, as the service sends none.
    void setCredit(const QString& seconds) { strCredit = seconds; }
    void tick();  // one second of the call timer

signals:
    // An incoming call started ringing; the caller as the signalling names them.
    void incomingCall(const QString& callerName, const QString& callerUri);
    // The status line changed (call states included: "Incoming", "Connected"...).
    void statusChanged(const QString& text);

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    ImageButton* addButton(const QString& name, const QString& accessibleName, const QString& off,
                           const QString& on, int left, int top, int width, int height);
    void registerTooltips();
    bool faceMouseEvent(QMouseEvent* mouse);

    bool GetAccount();
    void InitClient();
    void RegisterProfile();
    void onClientEvent(const rtc::Event& event);
    void OnRegistrationStateChange(const rtc::Event& event);
    void OnSessionStateChange(const rtc::Event& event);
    void OnMediaEvent(const rtc::Event& event);
    void connectCall();

    void onCallClicked();
    void onEndCallClicked();
    void onKeypad(QChar key);
    void onClear();
    void onDeleteLast();
    void onLoginButton();
    void onLoginAs();
    void onTuningWizard();
    void onWebPage();
    void onHideToTray();
    void exitSequence();
    void prepareExit();
    bool numberKeyPressed(QKeyEvent* key);

    void setStatus(const QString& text);
    void reportError(rtc::Result code);
    void reportErrorDescription(rtc::Result code);
    void closeMainWindow();

    PhoneServices m_services;

    QString strAccount;
    QString strPassword;
    QString strSip;
    QString strSave;
    QString strCredit;
    QString strRegState = QStringLiteral("NOTREGISTERED");
    bool m_ringing = false;  // the ring was started and not yet stopped
    bool m_closedByLogin = false;
    bool m_closing = false;
    bool m_toldHistoryProblem = false;

    QLabel* m_picture1 = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_timeMsg = nullptr;
    QLabel* m_lblBalance = nullptr;
    QComboBox* m_cmbPhoneNo1 = nullptr;
    QTimer* m_tmrConnected = nullptr;
    QMenu* m_mnuSettings = nullptr;
    QAction* m_mnuLoginAs = nullptr;
    QAction* m_mnuVOICE = nullptr;
    VolumePanel* m_volume = nullptr;  // child of this window
    HoverGroup* m_hover = nullptr;    // child of this window
    TrayIcon* m_tray = nullptr;       // child of this window
    QMenu* m_trayMenu = nullptr;
    clsTooltip* TT = nullptr;         // from start-up to unload
    QPoint m_pressAt;                 // where the face was pressed, for the drag

    // Declared last so that the client, which calls back into this window, goes
    // before anything its handler touches.
    std::shared_ptr<rtc::IRTCProfile> objProfile;
    std::shared_ptr<rtc::IRTCSession> objSession;
    std::shared_ptr<rtc::IRTCParticipant> objParticipant;
    rtc::IRTCClientProvisioning* objProvisioning = nullptr;  // part of objRTCClient
    std::unique_ptr<rtc::IRTCClient> objRTCClient;
};
