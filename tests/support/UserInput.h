#pragma once

#include <QApplication>
#include <QTest>
#include <QWidget>
#include <QWindow>

// Input as a person gives it: keys go to whatever has the focus in a shown, active
// window, and the pointer acts at a point of the window, which the application
// then routes to the widget under it. Tests never hand events to an inner widget
// of their choosing.
namespace userinput {

// Where typed keys go: the window's focus widget, or the window itself when nothing
// in it has the focus.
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

// A point given in a widget's coordinates, as a point of its window.
inline QPoint inWindow(const QWidget* widget, QPoint at)
{
    return widget->mapTo(widget->window(), at);
}

inline QWindow* handleOf(const QWidget* widget)
{
    QWidget* window = widget->window();
    if (!window->isVisible())
        window->show();
    // A window that never shows gives no handle, and the caller's input goes nowhere.
    return QTest::qWaitForWindowExposed(window) ? window->windowHandle() : nullptr;
}

inline void click(const QWidget* widget, QPoint at, Qt::MouseButton button = Qt::LeftButton)
{
    QTest::mouseClick(handleOf(widget), button, Qt::NoModifier, inWindow(widget, at));
}

inline void click(const QWidget* widget)
{
    click(widget, widget->rect().center());
}

inline void doubleClick(const QWidget* widget, QPoint at)
{
    QTest::mouseDClick(handleOf(widget), Qt::LeftButton, Qt::NoModifier, inWindow(widget, at));
}

inline void press(const QWidget* widget, QPoint at, Qt::MouseButton button)
{
    QTest::mousePress(handleOf(widget), button, Qt::NoModifier, inWindow(widget, at));
}

inline void release(const QWidget* widget, QPoint at, Qt::MouseButton button)
{
    QTest::mouseRelease(handleOf(widget), button, Qt::NoModifier, inWindow(widget, at));
}

inline void move(const QWidget* widget, QPoint at)
{
    QTest::mouseMove(handleOf(widget), inWindow(widget, at));
}

}  // namespace userinput
