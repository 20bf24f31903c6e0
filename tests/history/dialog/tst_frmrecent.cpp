/*
 * Tests of the recent-calls dialog, driven through simulated user input. Each test builds a Recent
 * fixture, which writes a history file into a temporary folder or leaves it missing, opens
 * frmRecent on that file and records every number the dialog passes to its callback. A
 * double-clicked row should pass on the number part of its line and close the dialog. An empty
 * row, a click on nothing or the close button passes nothing on.
 */
#include "history/RecentCallFile.h"
#include "tests/support/UserInput.h"
#include "history/dialog/frmRecent.h"

#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

struct Recent {
    QTemporaryDir dir;
    // Initialised from dir.path(), so dir must be declared before file.
    RecentCallFile file{dir.path()};
    QStringList numbersSent;
    // Declared last so it is destroyed first, before numbersSent, which its callback appends to
    // through the captured this.
    std::unique_ptr<frmRecent> dialog;

    // "<missing>" marks a test that wants no file at all; any other content, even none, is written
    // as the file's bytes before the dialog reads them.
    explicit Recent(const QByteArray& content = QByteArray("<missing>"))
    {
        if (content != "<missing>") {
            QFile f(file.path());
            if (f.open(QIODevice::WriteOnly))
                f.write(content);
        }
        dialog = std::make_unique<frmRecent>(file, [this](const QString& n) { numbersSent.append(n); });
        dialog->show();
    }
    void doubleClick(int row)
    {
        QListWidget* list = dialog->Recentlist();
        QListWidgetItem* item = list->item(row);
        const QPoint at = list->visualItemRect(item).center();
        userinput::click(list->viewport(), at);
        userinput::doubleClick(list->viewport(), at);
    }
};

}  // namespace

class TestFrmRecent : public QObject {
    Q_OBJECT
private slots:
    void noFileGivesAnEmptyListAndAFile()
    {
        Recent r;
        QCOMPARE(r.dialog->Recentlist()->count(), 0);
        QVERIFY(QFile::exists(r.file.path()));
        // At (5, 5) the empty list has no item, so this double-click hits nothing.
        userinput::doubleClick(r.dialog->Recentlist()->viewport(), QPoint(5, 5));  // on nothing
        QVERIFY(r.dialog->isVisible());
        QVERIFY(r.numbersSent.isEmpty());
    }

    void doubleClickTakesTheNumber_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("number");
        QTest::newRow("newest") << 0 << "5550100";
        QTest::newRow("keys kept") << 1 << "0044*1#";
        QTest::newRow("no separator") << 2 << "hand written";
    }
    void doubleClickTakesTheNumber()
    {
        QFETCH(int, row);
        QFETCH(QString, number);
        // Three rows: a normal entry, one whose number keeps its * and # keys, and one with no
        // "--" separator, which is passed on whole.
        Recent r("5550100--Duration: 0:3:7\r\n0044*1#--Duration: 1:2:5\r\nhand written\r\n");
        QCOMPARE(r.dialog->Recentlist()->count(), 3);
        QCOMPARE(r.dialog->Recentlist()->item(0)->text(), QStringLiteral("5550100--Duration: 0:3:7"));
        r.doubleClick(row);
        QCOMPARE(r.numbersSent, QStringList{number});
        QVERIFY(!r.dialog->isVisible());
    }

    void emptyItemDoesNothing()
    {
        // The first line is empty, so row 0 is an empty item.
        Recent r("\r\n1--Duration: 0:0:1\r\n");
        r.doubleClick(0);
        QVERIFY(r.numbersSent.isEmpty());
        QVERIFY(r.dialog->isVisible());
    }

    void closeChangesNothing()
    {
        Recent r("1--Duration: 0:0:1\r\n");
        r.dialog->cmdClose()->click();
        QVERIFY(!r.dialog->isVisible());
        QVERIFY(r.numbersSent.isEmpty());
    }
};

QTEST_MAIN(TestFrmRecent)
#include "tst_frmrecent.moc"
