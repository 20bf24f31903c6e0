#include "skin/MessageBoxNotifier.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

// The message box belongs to the window that raised it, whichever window happens
// to be active, and comes up in front of it with the keyboard.
class TestMessageBox : public QObject {
    Q_OBJECT
private slots:
    void ownedByTheRaisingWindowAndActive()
    {
        QWidget main;
        main.show();
        QDialog dialog(&main);
        dialog.show();
        // The window manager has not activated the dialog yet: the main window is.
        main.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&main));

        QWidget* parentSeen = nullptr;
        QString textSeen;
        bool activeSeen = false;
        // Looks at the box once it has come up and been activated, then closes it.
        QElapsedTimer waited;
        waited.start();
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            activeSeen = QApplication::activeWindow() == box;
            if (!activeSeen && waited.elapsed() < 5000)
                return;
            parentSeen = box->parentWidget();
            textSeen = box->text();
            box->accept();
        });
        poll.start(10);
        MessageBoxNotifier notifier;
        notifier.notify(QStringLiteral("Enter Name."), QStringLiteral("Softphone"), NoticeIcon::None, &dialog);
        QCOMPARE(parentSeen, &dialog);
        QCOMPARE(textSeen, QStringLiteral("Enter Name."));
        QVERIFY(activeSeen);
    }

    void anInnerWidgetGivesItsWindow()
    {
        QWidget main;
        auto* inner = new QLabel(&main);
        main.show();
        QWidget* parentSeen = nullptr;
        QTimer::singleShot(50, [&] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                parentSeen = box->parentWidget();
                box->accept();
            }
        });
        MessageBoxNotifier notifier;
        notifier.notify(QStringLiteral("x"), QStringLiteral("Input Error"), NoticeIcon::Warning, inner);
        QCOMPARE(parentSeen, &main);
    }
};

QTEST_MAIN(TestMessageBox)
#include "tst_messagebox.moc"
