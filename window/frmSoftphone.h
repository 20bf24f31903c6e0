#pragma once

#include "audio/MixerDevice.h"
#include "phone/Phone.h"
#include "window/IPhoneWindow.h"

#include <QPoint>
#include <QString>
#include <QWidget>

class QComboBox;
class LineQualityMark;
class MuteMark;
class QLabel;
class QMenu;
class QAction;
class QKeyEvent;
class QMouseEvent;
class ImageButton;
class IPhoneDialogs;
class IUserNotifier;
class ISoundPlayer;
class VolumePanel;
class HoverGroup;
class TrayIcon;
class clsTooltip;

// What the main window needs from the outside world besides the phone, handed in
// by the program (or by a test). Pointers are not owned and outlive the window.
struct WindowServices {
    IUserNotifier* notifier = nullptr;
    IPhoneDialogs* dialogs = nullptr;
    mixer::Opener openMixer;
    ISoundPlayer* sounds = nullptr;  // the speaker knob's release sound
    QString dingPath;
    QString webPage;
};

// The phone's main window: the skin and its controls. It shows what the phone
// signals and forwards clicks and keys to it; the rules live in the phone.
class frmSoftphone : public QWidget, public IPhoneWindow {
    Q_OBJECT
public:
    frmSoftphone(Phone& phone, WindowServices services, QWidget* parent = nullptr);
    ~frmSoftphone() override;

    // The start-up sequence. False when the user left the login dialog with EXIT:
    // the window is then closed and the program ends.
    bool startUp();

    bool inView() const override;
    void bringForward() override;

    Phone& phone() const { return m_phone; }
    bool closedByLogin() const { return m_closedByLogin; }
    // What the phone book and history dialogs write into the number box.
    void setNumber(const QString& text) { m_phone.setNumber(text); }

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
    QAction* mnuMute() const { return m_mnuMute; }
    QAction* mnuHold() const { return m_mnuHold; }
    MuteMark* muteMark() const { return m_muteMark; }
    LineQualityMark* lineQuality() const { return m_lineQuality; }
    VolumePanel* volumePanel() const { return m_volume; }
    HoverGroup* hoverGroup() const { return m_hover; }
    TrayIcon* tray() const { return m_tray; }
    clsTooltip* tooltips() const { return TT; }
    QMenu* trayMenu() const { return m_trayMenu; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void buildControls();
    ImageButton* addButton(const QString& name, const QString& accessibleName, const QString& off, const QString& on,
                           int left, int top, int width, int height, bool rearmOnRelease = true);
    void connectPhone();
    void registerTooltips();
    bool faceMouseEvent(QMouseEvent* mouse);
    void showControls(Phone::Controls controls);
    void showNumber(const QString& text);
    void showMessage(const QString& text, const QString& caption, NoticeIcon icon);
    void showNotice(const QString& text);
    void showEncrypted(bool encrypted);
    void describeStatus();
    void countMissedCall();
    void showCallState(CallState state);
    // A headset's or keyboard's call keys; true when the key was one.
    bool callKey(const QKeyEvent* key);

    void onLoginButton();
    void onLoginAs();
    void onTuningWizard();
    void onWebPage();
    void onHideToTray();
    void exitSequence();
    void closeMainWindow();
    bool numberKeyPressed(QKeyEvent* key);

    Phone& m_phone;
    WindowServices m_services;
    bool m_closedByLogin = false;
    int m_missedCalls = 0;  // since the window was last seen
    QString m_notice;       // what the phone tells of the call beside the status line
    bool m_encrypted = false;
    bool m_closing = false;

    QLabel* m_picture1 = nullptr;
    QLabel* m_lblMsg = nullptr;
    QLabel* m_timeMsg = nullptr;
    QLabel* m_lblBalance = nullptr;
    QComboBox* m_cmbPhoneNo1 = nullptr;
    // The call controls that the two layouts switch.
    ImageButton* m_call = nullptr;     // Picture6
    ImageButton* m_endCall = nullptr;  // Picture8
    ImageButton* m_clear = nullptr;    // Picture16
    ImageButton* m_back = nullptr;     // Picture17
    ImageButton* m_tuning = nullptr;   // Picture13
    QMenu* m_mnuSettings = nullptr;
    QAction* m_mnuLoginAs = nullptr;
    QAction* m_mnuVOICE = nullptr;
    QAction* m_mnuMute = nullptr;  // "Mute Microphone", Ctrl+M, during a call
    QAction* m_mnuHold = nullptr;  // "Hold Call", Ctrl+H, during a connected call
    MuteMark* m_muteMark = nullptr;
    LineQualityMark* m_lineQuality = nullptr;
    VolumePanel* m_volume = nullptr;  // child of this window
    HoverGroup* m_hover = nullptr;    // child of this window
    TrayIcon* m_tray = nullptr;       // child of this window
    QMenu* m_trayMenu = nullptr;
    clsTooltip* TT = nullptr;  // from start-up to unload
    QPoint m_pressAt;          // where the face was pressed, for the drag
};
