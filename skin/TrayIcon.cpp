#include "TrayIcon.h"

#include <QIcon>
#include <QMenu>
#include <QWidget>

const QString TrayIcon::Tip = QStringLiteral("Softphone");

TrayIcon::TrayIcon(QWidget& window, QMenu* menu) : QObject(&window), m_window(window)
{
    m_icon.setIcon(QIcon(QStringLiteral(":/skin/trayicon.png")));
    m_icon.setToolTip(Tip);
    if (menu)
        m_icon.setContextMenu(menu);
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
}

void TrayIcon::ShowProgramInTray()
{
    m_inTray = true;
    m_icon.show();
}

void TrayIcon::RemoveTrayIcon()
{
    m_inTray = false;
    m_icon.hide();  // harmless when it is not shown
}

void TrayIcon::NoSysIcon(bool maxIcon)
{
    if (maxIcon) {
        m_window.showNormal();
        m_window.raise();
        m_window.activateWindow();
        RemoveTrayIcon();
        return;
    }
    // With a tray to come back from, the window leaves the task bar too; without
    // one it stays reachable there, minimized.
    if (QSystemTrayIcon::isSystemTrayAvailable())
        m_window.hide();
    else
        m_window.showMinimized();
    ShowProgramInTray();
}

void TrayIcon::activated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason == QSystemTrayIcon::DoubleClick)
        NoSysIcon(true);
}
