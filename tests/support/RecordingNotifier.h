/*
 * Records each notice the phone or window gives, in order, instead of showing it, so tests can
 * compare texts, captions, icons and owners afterwards.
 */
#pragma once

#include "common/IUserNotifier.h"

#include <QStringList>
#include <QVector>

#include <functional>

namespace fake {

struct Notice {
    QString text;
    QString caption;
    NoticeIcon icon;
    QWidget* owner;
};

class RecordingNotifier final : public IUserNotifier {
public:
    void notify(const QString& text, const QString& caption, NoticeIcon icon, QWidget* owner) override
    {
        notices.append({text, caption, icon, owner});
        // onNotice runs only after the notice is stored, so a test's hook already sees it.
        if (onNotice)
            onNotice();
    }
    QStringList texts() const
    {
        QStringList out;
        for (const Notice& n : notices)
            out.append(n.text);
        return out;
    }
    QVector<Notice> notices;
    std::function<void()> onNotice;
};

}  // namespace fake
