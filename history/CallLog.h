#pragma once

#include <QObject>
#include <QString>

#include <functional>

class IUserNotifier;
class RecentCallFile;
class QWidget;

// Keeps each call the user ends in the recent-call file. A file that cannot be
// written is told once per run, and only after the ending call has been let go,
// so a broken file never holds up a hang-up. A history the user made read-only
// is simply left as it is, without a word.
class CallLog : public QObject {
    Q_OBJECT
public:
    CallLog(RecentCallFile& file, IUserNotifier* notifier, QObject* parent = nullptr);

    // The window the message about a broken file belongs to, asked for when the
    // message is shown (none: a message of its own). The record links no widgets.
    void setOwner(std::function<QWidget*()> owner) { m_owner = std::move(owner); }

    // False when the entry could not be written.
    bool record(const QString& number, int hours, int minutes, int seconds);

private:
    RecentCallFile& m_file;
    IUserNotifier* m_notifier;
    std::function<QWidget*()> m_owner;
    bool m_told = false;
};
