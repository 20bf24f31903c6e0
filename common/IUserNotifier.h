#pragma once

#include <QString>

class QWidget;

enum class NoticeIcon { None, Information, Warning };

// Modal messages with one OK button. Behind an interface so that dialogs and the
// main window can be driven by tests without a person to press OK.
class IUserNotifier {
public:
    virtual ~IUserNotifier() = default;
    // owner: the window that raised the message, which it comes up in front of;
    // null when no window did (start-up, the settings store).
    virtual void notify(const QString& text, const QString& caption, NoticeIcon icon, QWidget* owner) = 0;
};

namespace appinfo {
// Caption of every message box that has none of its own.
inline const QString Title = QStringLiteral("Softphone");
}  // namespace appinfo

namespace inputerror {
// The warning given wherever a number is refused for holding anything but the
// digits: typed into the number box or the phone book, dialled, or in a call link.
inline const QString Text = QStringLiteral("Numbers 0 to 9 only, please!");
inline const QString Caption = QStringLiteral("Input Error");
}  // namespace inputerror
