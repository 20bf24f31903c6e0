#pragma once

#include <QObject>
#include <QSystemTrayIcon>

class QMenu;
class QWidget;

// Putting the main window away into the tray and bringing it back with a left
// double-click on the icon. blnInTray is true while our icon is shown.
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

    // The tray reported a click of some kind on the icon.
    void activated(QSystemTrayIcon::ActivationReason reason);

    QSystemTrayIcon& icon() { return m_icon; }

private:
    QWidget& m_window;
    QSystemTrayIcon m_icon;
    bool m_inTray = false;
};
