#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>

namespace typing {

// Where a person's keys go in a shown, active window: its focus widget, or the
// window itself when nothing in it has the focus. Tests type there, never into an
// inner widget of their choosing.
inline QWidget* keyTarget(QWidget* window)
{
    if (!window->isVisible())
        window->show();
    if (QApplication::activeWindow() != window) {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window))
            return nullptr;
    }
    QWidget* focus = QApplication::focusWidget();
    return focus && focus->window() == window ? focus : window;
}

inline void key(QWidget* window, Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    QWidget* target = keyTarget(window);
    QVERIFY(target);
    QTest::keyClick(target, k, modifiers);
}

inline void keys(QWidget* window, const QString& text)
{
    for (const QChar c : text) {
        QWidget* target = keyTarget(window);
        QVERIFY(target);
        QTest::keyClick(target, c.toLatin1());
    }
}

}  // namespace typing
