/*
 * Records ended calls in the recent-call file and warns once per run when a write fails for a
 * reason other than read-only permissions.
 */
#include "history/CallLog.h"

#include "common/IUserNotifier.h"
#include "history/RecentCallFile.h"

#include <QTimer>

CallLog::CallLog(RecentCallFile& file, IUserNotifier* notifier, QObject* parent)
    : QObject(parent), m_file(file), m_notifier(notifier)
{}

bool CallLog::record(const QString& number, int hours, int minutes, int seconds)
{
    if (m_file.AddRecentCall(number, hours, minutes, seconds))
        return true;
    if (!m_told && m_notifier && !m_file.failedReadOnly()) {
        m_told = true;
        const QString text = QStringLiteral("The call history cannot be saved: %1").arg(m_file.errorString());
        // Posted, not shown here, so the hang-up that called record() finishes before the message
        // appears.
        QTimer::singleShot(0, this, [this, text] {
            m_notifier->notify(text, appinfo::Title, NoticeIcon::Warning, m_owner ? m_owner() : nullptr);
        });
    }
    return false;
}
