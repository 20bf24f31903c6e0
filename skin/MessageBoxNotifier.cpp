#include "MessageBoxNotifier.h"

#include <QApplication>
#include <QMessageBox>

void MessageBoxNotifier::notify(const QString& text, const QString& caption, NoticeIcon icon)
{
    QMessageBox box(QApplication::activeWindow());
    box.setWindowTitle(caption);
    box.setText(text);
    box.setTextFormat(Qt::PlainText);
    box.setStandardButtons(QMessageBox::Ok);
    switch (icon) {
    case NoticeIcon::None: box.setIcon(QMessageBox::NoIcon); break;
    case NoticeIcon::Information: box.setIcon(QMessageBox::Information); break;
    case NoticeIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    }
    box.exec();
}
