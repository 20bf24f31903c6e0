#include "skin/TrayIcon.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QWidget>

const QString TrayIcon::Tip = QStringLiteral("Softphone");

TrayIcon::TrayIcon(QWidget& window, QMenu* menu) : QObject(&window), m_window(window)
{
    m_icon.setIcon(QIcon(QStringLiteral(":/skin/trayicon.png")));
    m_icon.setToolTip(Tip);
    if (menu) {
        // Tray hosts that only send single clicks, or none (some show only the
        // menu), still need a way back to the window.
        m_show = new QAction(QStringLiteral("&Show"), menu);
        m_show->setObjectName(QStringLiteral("mnuShow"));
        const QList<QAction*> actions = menu->actions();
        menu->insertAction(actions.isEmpty() ? nullptr : actions.first(), m_show);
        connect(m_show, &QAction::triggered, this, [this] { NoSysIcon(true); });
        m_icon.setContextMenu(menu);
    }
    connect(&m_icon, &QSystemTrayIcon::activated, this, &TrayIcon::activated);
}

void TrayIcon::setMissedCalls(int count)
{
    if (count <= 0)
        m_icon.setToolTip(Tip);
    else if (count == 1)
        m_icon.setToolTip(Tip + QStringLiteral(": 1 missed call"));
    else
        m_icon.setToolTip(Tip + QStringLiteral(": %1 missed calls").arg(count));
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
    // A left double click restores the window; so does a single one (Trigger),
    // as hosts that deliver only single clicks or activations (KDE, GNOME's
    // AppIndicator) have no double click to send. A double click arrives after
    // its first click's Trigger; restoring twice does no harm.
    if (reason == QSystemTrayIcon::DoubleClick || reason == QSystemTrayIcon::Trigger)
        NoSysIcon(true);
}
