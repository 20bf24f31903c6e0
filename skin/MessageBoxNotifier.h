#pragma once

#include "common/IUserNotifier.h"

class QWidget;

// The desktop's message box, modal to the window that raised it.
class MessageBoxNotifier final : public IUserNotifier {
public:
    void notify(const QString& text, const QString& caption, NoticeIcon icon, QWidget* owner) override;
};
