#pragma once

#include "IUserNotifier.h"

class QWidget;

// The desktop's message box, modal to the active window.
class MessageBoxNotifier final : public IUserNotifier {
public:
    void notify(const QString& text, const QString& caption, NoticeIcon icon) override;
};
