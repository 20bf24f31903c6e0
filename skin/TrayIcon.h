#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QAction;
class QMenu;
class QWidget;

// Putting the main window away into the tray and bringing it back with a click
// on the icon or the "Show" item of its menu. blnInTray is true while our icon
// is shown.
class TrayIcon : public QObject {
    Q_OBJECT
public:
    static const QString Tip;  // "Softphone"

    TrayIcon(QWidget& window, QMenu* menu);

    void ShowProgramInTray();
    void RemoveTrayIcon();
    // true: restore the window from the tray; false: put it there.
    void NoSysIcon(bool maxIcon);
    bool blnInTray() const { return m_inTray; }
    // The tip counts the calls missed since the window was last seen ("Softphone:
    // 2 missed calls"); 0 brings back the plain "Softphone".
    void setMissedCalls(int count);

    // The tray reported a click of some kind on the icon.
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon& icon() { return m_icon; }
    QAction* showAction() const { return m_show; }  // first item of the menu

private:
    QWidget& m_window;
    QSystemTrayIcon m_icon;
    QAction* m_show = nullptr;  // owned by the menu
    bool m_inTray = false;
};
