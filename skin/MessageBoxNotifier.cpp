#include "skin/MessageBoxNotifier.h"

#include <QApplication>
#include <QMessageBox>
#include <QTimer>

void MessageBoxNotifier::notify(const QString& text, const QString& caption, NoticeIcon icon, QWidget* owner)
{
    // The raising window, not whichever the window manager happens to have made
    // active: a dialog that is not yet active would otherwise be hidden behind.
    QWidget* parent = owner ? owner->window() : QApplication::activeModalWidget();
    if (!parent)
        parent = QApplication::activeWindow();
    QMessageBox box(parent);
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case NoticeIcon::None:
        box.setIcon(QMessageBox::NoIcon);
        break;
    case NoticeIcon::Information:
        box.setIcon(QMessageBox::Information);
        break;
    case NoticeIcon::Warning:
        box.setIcon(QMessageBox::Warning);
        break;
    }
    // In front of its owner with the keyboard, once it is shown.
    QTimer::singleShot(0, &box, [&box] {
        box.raise();
        box.activateWindow();
    });
    box.exec();
}
