#pragma once

#include <QString>

enum class NoticeIcon { None, Information, Warning };

// Modal messages with one OK button. Behind an interface so that dialogs and the
// main window can be driven by tests without a person to press OK.
class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    virtual void notify(const QString& text, const QString& caption, NoticeIcon icon) = 0;
};

namespace appinfo {
// Caption of every message box that has none of its own.
inline const QString Title = QStringLiteral("Softphone");
}  // namespace appinfo
