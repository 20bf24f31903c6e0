/*
 * Drives the phone book dialog against a real file in a temporary folder, through its widgets and,
 * where focus and key handling matter, through input sent to its window. Book writes the starting
 * bytes and opens frmPhoneBook over the folder. It gives the dialog a recording notifier and a
 * callback that collects the numbers handed to Call, and it reads the list back as row text. The
 * tests cover the entry format and its splitting, add, edit and delete with the file rewritten
 * after each, the digit filter and length limits, and keys that must do nothing. They also cover
 * files that must never be rewritten because they could not be read, were too large or held bytes
 * the phone does not understand.
 */
#include "tests/support/Fakes.h"
#include "tests/support/FileSizeLimit.h"
#include "skin/ImageButton.h"
#include "phonebook/PhoneBookFile.h"
#include "tests/support/SpecialFiles.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UserInput.h"
#include "phonebook/dialog/frmPhoneBook.h"

#include <QClipboard>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QFile>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

namespace {

using testfiles::read;

// Selects a row of the list, as a click or the arrow keys would.
void selectRow(frmPhoneBook& dialog, int row)
{
    // Row 0 is the placeholder, so the file's first entry is row 1. Setting the current index
    // fills the name and number fields, as a selection by hand would.
    QListView* list = dialog.lstPhoneBook();
    list->setCurrentIndex(list->model()->index(row, 0));
}
using testfiles::write;

// An opened phone book over a file in a temporary folder.
struct Book {
    // The folder and the phone book in it are removed when the Book goes out of scope.
    QTemporaryDir dir;
    fake::RecordingNotifier notifier;
    // Every number the dialog hands to its call callback, in order.
    QStringList numbersSent;
    std::unique_ptr<frmPhoneBook> dialog;

    // The default marker means no file is written, so the dialog opens over a missing file; any
    // other bytes, even empty ones, are written first.
    explicit Book(const QByteArray& content = QByteArray("<missing>"))
    {
        if (content != "<missing>")
            write(path(), content);
        open();
    }
    void open()
    {
        // Replacing the unique_ptr destroys any earlier dialog, and the new one reads the file
        // again.
        dialog = std::make_unique<frmPhoneBook>(PhoneBookFile(dir.path()), notifier,
                                                [this](const QString& n) { numbersSent.append(n); });
    }
    QString path() const { return dir.filePath(QStringLiteral("PhoneBook.txt")); }
    // Row texts as the list's model holds them, placeholder first.
    QStringList rows() const
    {
        QStringList out;
        const QAbstractItemModel* model = dialog->lstPhoneBook()->model();
        for (int i = 0; i < model->rowCount(); ++i)
            out.append(model->index(i, 0).data().toString());
        return out;
    }
    void type(const QString& name, const QString& number)
    {
        // Setting the text directly skips the digit filter and the length limits that typing
        // meets.
        dialog->txtName()->setText(name);
        dialog->txtPhoneNo()->setText(number);
    }
    bool initialState() const
    {
        // The state after opening and after a successful add or edit: only Add enabled, both
        // fields empty and the placeholder selected.
        return dialog->cmdAdd()->isEnabled() && !dialog->cmdEdit()->isEnabled() && !dialog->cmdDelete()->isEnabled()
            && !dialog->cmdCall()->isEnabled() && dialog->txtName()->text().isEmpty()
            && dialog->txtPhoneNo()->text().isEmpty() && dialog->lstPhoneBook()->currentIndex().row() == 0;
    }
};

}  // namespace

class TestPhoneBook : public QObject {
    Q_OBJECT
private slots:
    void entryText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("entry");
        QTest::newRow("plain") << "Anna"
                               << "123"
                               << "Anna--123";
        // Name and number are trimmed and joined with two hyphens; a name of only a blank trims to
        // empty, which gives --1.
        QTest::newRow("outer blanks go") << " Anna Berg "
                                         << " 123 "
                                         << "Anna Berg--123";
        QTest::newRow("one blank") << " "
                                   << "1"
                                   << "--1";
    }
    void entryText()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, entry);
        QCOMPARE(PhoneBookFile::entryText(name, number), entry);
    }

    void split_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::newRow("entry") << "Anna--123"
                               << "Anna"
                               << "123";
        // Only the first two pieces count: Shop--123--9 gives Shop and 123, and the trailing --9
        // is left out.
        QTest::newRow("three pieces") << "Shop--123--9"
                                      << "Shop"
                                      << "123";
        // Without a separator the whole row is the name and the number is empty.
        QTest::newRow("no separator") << "just a note"
                                      << "just a note"
                                      << "";
        QTest::newRow("empty row") << ""
                                   << ""
                                   << "";
        QTest::newRow("leading separator") << "--5"
                                           << ""
                                           << "5";
    }
    void split()
    {
        QFETCH(QString, row);
        QFETCH(QString, name);
        QFETCH(QString, number);
        const PhoneBookFile::Entry e = PhoneBookFile::split(row);
        QCOMPARE(e.name, name);
        QCOMPARE(e.number, number);
    }

    void missingFileOpensEmptyAndIsCreated()
    {
        Book book;
        // A missing file gives only the placeholder row and is created empty at opening, before
        // any save.
        QCOMPARE(book.rows(), QStringList{"NEW ITEM"});
        QVERIFY(book.initialState());
        QCOMPARE(read(book.path()), QByteArray());
        QCOMPARE(book.dialog->windowTitle(), QStringLiteral("Phone Book"));
    }

    void handEditedFileOpens()
    {
        // Six rows: the placeholder, Shop--123--9, the empty line, no separator, the line with the
        // Windows-1252 byte (row 4, shown as ü) and the 300-character line. Lines ending in a lone
        // \n are read as well as \r\n ones.
        Book book("Shop--123--9\r\n\r\nno separator\nJ\xfcrgen--7\r\n" + QByteArray(300, 'x') + "\r\n");
        QCOMPARE(book.rows().size(), 6);
        QCOMPARE(book.rows().at(4), QString::fromUtf8("Jürgen--7"));
        selectRow(*book.dialog, 1);
        QCOMPARE(book.dialog->txtName()->text(), QStringLiteral("Shop"));
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QStringLiteral("123"));
        selectRow(*book.dialog, 3);
        QCOMPARE(book.dialog->txtName()->text(), QStringLiteral("no separator"));
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QString());
        // A row without a separator can still be edited.
        QVERIFY(book.dialog->cmdEdit()->isEnabled());
        // The edited row is written as UTF-8; the others, the Windows-1252 one and the
        // long one too, as they were read.
        book.dialog->txtPhoneNo()->setText("5");
        book.dialog->cmdEdit()->click();
        // Only the edited row changes, gaining its number and a \r\n ending where it had \n; every
        // other byte, the \xfc byte included, is written back unchanged.
        QCOMPARE(read(book.path()),
                 "Shop--123--9\r\n\r\nno separator--5\r\nJ\xfcrgen--7\r\n" + QByteArray(300, 'x') + "\r\n");
    }

    void addEditDelete()
    {
        Book book;
        book.type(" Anna ", "123");
        book.dialog->cmdAdd()->click();
        // Only entries are written, each ending in \r\n, and the placeholder never is; the blanks
        // around the name were trimmed.
        QCOMPARE(read(book.path()), QByteArray("Anna--123\r\n"));
        QVERIFY(book.initialState());
        book.type("Bert", "456");
        book.dialog->cmdAdd()->click();
        QCOMPARE(book.rows(), (QStringList{"NEW ITEM", "Anna--123", "Bert--456"}));

        selectRow(*book.dialog, 1);
        // While an entry is selected, Add is disabled until the dialog returns to its initial
        // state.
        QVERIFY(!book.dialog->cmdAdd()->isEnabled());
        book.type("Anna Berg", "789");
        book.dialog->cmdEdit()->click();
        // Edit replaces the row in place, keeping its position in both the list and the file.
        QCOMPARE(book.rows(), (QStringList{"NEW ITEM", "Anna Berg--789", "Bert--456"}));
        QCOMPARE(read(book.path()), QByteArray("Anna Berg--789\r\nBert--456\r\n"));
        QVERIFY(book.initialState());

        // Row 2 is deleted before row 1, so the second index still names an entry.
        selectRow(*book.dialog, 2);
        book.dialog->cmdDelete()->click();
        selectRow(*book.dialog, 1);
        book.dialog->cmdDelete()->click();
        QCOMPARE(book.rows(), QStringList{"NEW ITEM"});
        QCOMPARE(read(book.path()), QByteArray());  // empty, not missing
        // Neither add, edit nor delete raised any notice.
        QVERIFY(book.notifier.notices.isEmpty());

        book.open();  // a fresh opening reads the file again
        QCOMPARE(book.rows(), QStringList{"NEW ITEM"});
    }

    void messages_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Each missing field has its own message, and the focus moves to that field.
        QTest::newRow("no name") << ""
                                 << "1"
                                 << "Enter Name."
                                 << "txtName";
        QTest::newRow("no number") << "Anna"
                                   << ""
                                   << "Enter Phone Number."
                                   << "txtPhoneNo";
    }
    void messages()
    {
        QFETCH(QString, name);
        QFETCH(QString, number);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        Book book;
        book.dialog->show();
        // The window must be active so that the focus set after the message can be read from
        // QApplication::focusWidget.
        QVERIFY(QTest::qWaitForWindowActive(book.dialog.get()));
        book.type(name, number);
        book.dialog->cmdAdd()->click();
        QCOMPARE(book.notifier.texts(), QStringList{message});
        QCOMPARE(book.notifier.notices.first().caption, QStringLiteral("Softphone"));
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        // A refused add leaves the list as it was.
        QCOMPARE(book.rows(), QStringList{"NEW ITEM"});
    }

    void cantDeleteThePlaceholder()
    {
        Book book;
        // Delete is disabled while the placeholder is selected, so it is enabled here to reach the
        // refusal.
        book.dialog->cmdDelete()->setEnabled(true);
        book.dialog->cmdDelete()->click();
        QCOMPARE(book.notifier.texts(), QStringList{"Can't Delete."});
        QCOMPARE(book.rows(), QStringList{"NEW ITEM"});
    }

    void callHandsOverTheFieldAsItIs_data()
    {
        QTest::addColumn<QString>("typed");
        // <keep> marks the row that leaves the number field as the selection filled it.
        QTest::newRow("as selected") << "<keep>";
        QTest::newRow("changed") << "999";
        QTest::newRow("emptied") << "";
    }
    void callHandsOverTheFieldAsItIs()
    {
        QFETCH(QString, typed);
        Book book("Anna--123\r\n");
        book.dialog->show();
        selectRow(*book.dialog, 1);
        if (typed != "<keep>")
            book.dialog->txtPhoneNo()->setText(typed);
        book.dialog->cmdCall()->click();
        // Call passes the field's current text, not the stored entry: 999 after a change, an empty
        // string after emptying.
        QCOMPARE(book.numbersSent, QStringList{typed == "<keep>" ? QStringLiteral("123") : typed});
        QVERIFY(!book.dialog->isVisible());
        // Call also hides the dialog and ends it as accepted.
        QCOMPARE(book.dialog->result(), int(QDialog::Accepted));
    }

    // Clicks a field at its middle, through the window, as a person would.
    static void clickInto(QWidget* field)
    {
        userinput::click(field);
        // Retried until the click has moved the focus, so the keys that follow go to this field.
        QTRY_COMPARE(QApplication::focusWidget(), field);
    }

    void digitFilter()
    {
        Book book;
        QWidget* dialog = book.dialog.get();
        QVERIFY(userinput::keyTarget(dialog));
        clickInto(book.dialog->txtPhoneNo());
        userinput::keys(dialog, "12a *");
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QStringLiteral("12"));
        // Of "12a *", the two digits land while a, the blank and * are each refused with a
        // message, three in all.
        QCOMPARE(book.notifier.texts(), QStringList(3, "Numbers 0 to 9 only, please!"));
        QCOMPARE(book.notifier.notices.first().caption, QStringLiteral("Input Error"));
        // The message is owned by the dialog and has its own caption, apart from the one for
        // missing fields.
        QCOMPARE(book.notifier.notices.first().owner, dialog);
        userinput::key(dialog, Qt::Key_Backspace);
        // Backspace gets past the filter.
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QStringLiteral("1"));
        clickInto(book.dialog->txtName());
        userinput::keys(dialog, "A b*");  // the name has no filter
        QCOMPARE(book.dialog->txtName()->text(), QStringLiteral("A b*"));
    }

    void numberFieldShortcutsAndPaste_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("refused");
        // A clipboard with any character other than a digit is refused whole, with one message,
        // and the field keeps its 7.
        QTest::newRow("digits") << "0123"
                                << "70123" << 0;
        QTest::newRow("a star") << "12*"
                                << "7" << 1;
        QTest::newRow("a blank") << "12 34"
                                 << "7" << 1;
    }
    void numberFieldShortcutsAndPaste()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, text);
        QFETCH(int, refused);
        Book book;
        QWidget* dialog = book.dialog.get();
        QVERIFY(userinput::keyTarget(dialog));
        clickInto(book.dialog->txtPhoneNo());
        userinput::keys(dialog, "7");
        // Select-all and copy still work in the filtered field, so the clipboard then holds 7.
        userinput::key(dialog, Qt::Key_A, Qt::ControlModifier);
        userinput::key(dialog, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("7"));
        // Moving right drops the selection, so the paste lands after the 7 instead of replacing
        // it: 7 and 0123 give 70123.
        userinput::key(dialog, Qt::Key_Right);
        QGuiApplication::clipboard()->setText(clipboard);
        userinput::key(dialog, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(book.dialog->txtPhoneNo()->text(), text);
        QCOMPARE(book.notifier.texts(), QStringList(refused, "Numbers 0 to 9 only, please!"));
    }

    // The fields take 30 and 25 characters by typing and by pasting; what does not
    // fit is left out, silently.
    void limits_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<bool>("paste");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("text");
        // 40 characters, ten past the name's limit of 30.
        const QString name40 = QStringLiteral("Bartholomew Featherstonehaugh-Cholmondel");
        // 35 digits, ten past the number's limit of 25.
        const QString digits35 = QString(35, QLatin1Char('7'));
        QTest::newRow("name typed") << "txtName" << false << name40 << name40.left(30);
        QTest::newRow("name pasted") << "txtName" << true << name40 << name40.left(30);
        QTest::newRow("number typed") << "txtPhoneNo" << false << digits35 << digits35.left(25);
        QTest::newRow("number pasted") << "txtPhoneNo" << true << digits35 << digits35.left(25);
        // A name of exactly the limit is kept whole.
        QTest::newRow("exactly 30") << "txtName" << false << name40.left(30) << name40.left(30);
    }
    void limits()
    {
        QFETCH(QString, field);
        QFETCH(bool, paste);
        QFETCH(QString, input);
        QFETCH(QString, text);
        Book book;
        QWidget* dialog = book.dialog.get();
        QVERIFY(userinput::keyTarget(dialog));
        // The field is found by the object name given in the data row.
        auto* edit = book.dialog->findChild<QLineEdit*>(field);
        clickInto(edit);
        if (paste) {
            QGuiApplication::clipboard()->setText(input);
            userinput::key(dialog, Qt::Key_V, Qt::ControlModifier);
        } else {
            userinput::keys(dialog, input);
        }
        QCOMPARE(edit->text(), text);
        // Cutting to the limit raises no message, unlike the digit filter.
        QVERIFY(book.notifier.notices.isEmpty());
    }

    // A longer entry written by another program is shown, called and kept whole;
    // only typing is held to the limits.
    void longEntryFromTheFileStaysWhole()
    {
        const QString name40 = QStringLiteral("Bartholomew Featherstonehaugh-Cholmondel");
        const QString number35 = QStringLiteral("00442012345678901234567890123456789");
        // The sizes are checked so that both values surely exceed the limits: 40 above 30, 35
        // above 25.
        QCOMPARE(name40.size(), 40);
        QCOMPARE(number35.size(), 35);
        const QByteArray before = "Anna--123\r\n" + (name40 + "--" + number35).toLatin1() + "\r\n";
        Book book(before);
        QWidget* dialog = book.dialog.get();
        QVERIFY(userinput::keyTarget(dialog));
        selectRow(*book.dialog, 2);
        QCOMPARE(book.dialog->txtName()->text(), name40);
        QCOMPARE(book.dialog->txtPhoneNo()->text(), number35);

        // EDIT without a change leaves the file's bytes as they were.
        book.dialog->cmdEdit()->click();
        QCOMPARE(read(book.path()), before);
        // The row keeps both long fields whole after the edit.
        QCOMPARE(book.rows().at(2), name40 + "--" + number35);

        // Typing adds nothing to a field that is already past its limit; taking
        // characters away works as usual.
        selectRow(*book.dialog, 2);
        clickInto(book.dialog->txtPhoneNo());
        // End puts the cursor after the last digit, where a typed 9 would be appended.
        userinput::key(dialog, Qt::Key_End);
        userinput::keys(dialog, "9");
        // The field stays at 35 characters and the 9 is dropped.
        QCOMPARE(book.dialog->txtPhoneNo()->text(), number35);
        userinput::key(dialog, Qt::Key_Backspace);
        QCOMPARE(book.dialog->txtPhoneNo()->text(), number35.chopped(1));

        // CALL hands over the whole number.
        selectRow(*book.dialog, 0);
        // Selecting row 0 and then row 2 again fills the fields from the entry once more, bringing
        // back the digit removed by the backspace.
        selectRow(*book.dialog, 2);
        book.dialog->cmdCall()->click();
        QCOMPARE(book.numbersSent, QStringList{number35});
        // Calling writes nothing to the file.
        QCOMPARE(read(book.path()), before);
    }

    // No button is a default or a cancel button: Escape and Enter leave the dialog
    // open wherever the focus is; nothing is saved or called. (The number field's
    // own filter refuses them as characters, with its message.)
    void escapeAndEnterDoNothing_data()
    {
        QTest::addColumn<int>("tabs");  // from the list
        QTest::addColumn<QString>("focus");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("inputError");
        // The tab order from the list with a row selected: Edit, Call, Delete, the number field,
        // then the name field.
        const std::pair<int, const char*> places[] = {{0, "lstPhoneBook"}, {1, "cmdEdit"},    {2, "cmdCall"},
                                                      {3, "cmdDelete"},    {4, "txtPhoneNo"}, {5, "txtName"}};
        const std::tuple<const char*, int, int> keys[] = {
            {"Escape", Qt::Key_Escape, Qt::NoModifier},
            {"Return", Qt::Key_Return, Qt::NoModifier},
            {"Enter", Qt::Key_Enter, Qt::NoModifier},
            {"keypad Enter", Qt::Key_Enter, Qt::KeypadModifier},
        };
        // Every key is tried at every place, 24 rows in all.
        for (const auto& [tabs, focus] : places)
            for (const auto& [name, key, modifiers] : keys)
                QTest::addRow("%s in %s", name, focus) << tabs << QString::fromLatin1(focus) << key << modifiers
                                                       << (QLatin1String(focus) == QLatin1String("txtPhoneNo"));
    }
    void escapeAndEnterDoNothing()
    {
        QFETCH(int, tabs);
        QFETCH(QString, focus);
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, inputError);
        const QByteArray before("Anna--123\r\nBert--456\r\n");
        Book book(before);
        QWidget* dialog = book.dialog.get();
        QVERIFY(userinput::keyTarget(dialog));
        selectRow(*book.dialog, 1);  // EDIT, DELETE and CALL enabled
        // The focus starts at the list, so the tab count alone decides where the key lands.
        book.dialog->lstPhoneBook()->setFocus();
        for (int i = 0; i < tabs; ++i)
            userinput::key(dialog, Qt::Key_Tab);
        // The focus is checked before the key is sent, so a failure here shows a tab-order problem
        // rather than a key problem.
        QCOMPARE(QApplication::focusWidget()->objectName(), focus);
        userinput::key(dialog, static_cast<Qt::Key>(key), static_cast<Qt::KeyboardModifiers>(modifiers));
        QVERIFY(book.dialog->isVisible());
        QVERIFY(book.numbersSent.isEmpty());
        QCOMPARE(read(book.path()), before);
        QCOMPARE(book.rows(), (QStringList{"NEW ITEM", "Anna--123", "Bert--456"}));
        // The number field still holds the selection's 123: the key added nothing.
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QStringLiteral("123"));
        QCOMPARE(book.notifier.texts(), inputError ? QStringList{"Numbers 0 to 9 only, please!"} : QStringList());
    }

    void windowSystemCloseClosesWithoutAChoice()
    {
        Book book("Anna--123\r\n");
        book.dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(book.dialog.get()));
        selectRow(*book.dialog, 1);
        // Closing through the window handle acts as the window system's close; QWindow::close
        // returns true when the close went through.
        QVERIFY(book.dialog->windowHandle()->close());
        QVERIFY(!book.dialog->isVisible());
        // The dialog is rejected, and no number is handed over even though an entry is selected.
        QCOMPARE(book.dialog->result(), int(QDialog::Rejected));
        QVERIFY(book.numbersSent.isEmpty());
    }

    void closeMark()
    {
        Book book;
        book.dialog->show();
        // The dialog's own close mark hides it without calling.
        book.dialog->closeMark()->click();
        QVERIFY(!book.dialog->isVisible());
        QVERIFY(book.numbersSent.isEmpty());
    }

    void unreadableFolderKeepsWorkingInMemory()
    {
        QTemporaryDir dir;
        // A regular file is given as the phone book's folder, so the phone book inside it cannot
        // be opened.
        write(dir.filePath("blocker"), "x");
        fake::RecordingNotifier notifier;
        frmPhoneBook dialog(PhoneBookFile(dir.filePath("blocker")), notifier, {});
        QCOMPARE(notifier.notices.size(), 1);
        QVERIFY(notifier.texts().first().startsWith("The phone book cannot be opened"));
        dialog.txtName()->setText("Anna");
        dialog.txtPhoneNo()->setText("1");
        dialog.cmdAdd()->click();
        dialog.txtName()->setText("Bert");
        dialog.txtPhoneNo()->setText("2");
        dialog.cmdAdd()->click();
        // Both adds reach the list: the placeholder plus two entries.
        QCOMPARE(dialog.lstPhoneBook()->model()->rowCount(), 3);
        QCOMPARE(notifier.notices.size(), 1);  // told once, at the opening
        // The file standing in the folder's place is left as it was.
        QCOMPARE(read(dir.filePath("blocker")), QByteArray("x"));
    }

    // A phone book that could not be read is never replaced: the dialog works in
    // memory and says at once that nothing will be saved.
    void fileThatCannotBeReadIsNeverRewritten_data()
    {
        using specialfiles::Kind;
        QTest::addColumn<Kind>("kind");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<QString>("reason");
        QTest::newRow("writable, not readable") << Kind::WriteOnly << qint64(0) << "cannot be read";
        QTest::newRow("named pipe") << Kind::Fifo << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/zero") << Kind::DevZero << qint64(0) << "not a regular file";
        QTest::newRow("symlink to /dev/urandom") << Kind::DevUrandom << qint64(0) << "not a regular file";
        QTest::newRow("folder") << Kind::Folder << qint64(0) << "not a regular file";
        // Sizes are in bytes: 50 MiB, and 2 to the power 40.
        QTest::newRow("50 MB") << Kind::Sparse << qint64(50) * 1024 * 1024 << "too large";
        QTest::newRow("a terabyte") << Kind::Sparse << (qint64(1) << 40) << "too large";
    }
    void fileThatCannotBeReadIsNeverRewritten()
    {
        QFETCH(specialfiles::Kind, kind);
        QFETCH(qint64, size);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const QString path = dir.filePath(PhoneBookFile::FileName);
        if (!specialfiles::make(kind, path, "Anna--123\r\n", size))
            QSKIP("this file system cannot make that file");
        // The fingerprint is compared after the dialog is gone, so any write to the file, or any
        // replacement of it, would show.
        const QByteArray before = specialfiles::fingerprint(path);
        fake::RecordingNotifier notifier;
        {
            // The block ends the ordinary-user state before the checks below run.
            specialfiles::ActAsOrdinaryUser user(dir.path(), {path}, kind == specialfiles::Kind::WriteOnly);
            if (!user.effective())
                QSKIP("root could not give up its file powers here");
            frmPhoneBook dialog(PhoneBookFile(dir.path()), notifier, {});
            dialog.txtName()->setText("Bert");
            dialog.txtPhoneNo()->setText("2");
            dialog.cmdAdd()->click();
            // Add and delete both work in memory: two rows, then one again.
            QCOMPARE(dialog.lstPhoneBook()->model()->rowCount(), 2);
            selectRow(dialog, 1);
            dialog.cmdDelete()->click();
            QCOMPARE(dialog.lstPhoneBook()->model()->rowCount(), 1);
        }
        // There is one notice, given at opening, naming the reason and saying that nothing will be
        // saved; the add and the delete raise none.
        QCOMPARE(notifier.notices.size(), 1);
        QVERIFY2(notifier.texts().first().startsWith("The phone book cannot be opened"),
                 qPrintable(notifier.texts().first()));
        QVERIFY2(notifier.texts().first().contains(reason), qPrintable(notifier.texts().first()));
        QVERIFY(notifier.texts().first().contains("nothing will be saved"));
        QCOMPARE(specialfiles::fingerprint(path), before);
        // The folder still holds only the one entry, so no other file was left beside it.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System).size(), 1);
    }

    // Line counts that would take the dialog minutes and gigabytes are refused in a
    // moment, from the count alone.
    void tooManyLines()
    {
        // 2 × (MaxEntries + 1) newline bytes make more lines than the limit allows, all of them
        // empty, so only their count can be refused.
        Book book(QByteArray(2 * (PhoneBookFile::MaxEntries + 1), '\n'));
        // A refused file opens with only the placeholder.
        QCOMPARE(book.rows(), QStringList{PhoneBookFile::Placeholder});
        QCOMPARE(book.notifier.notices.size(), 1);
        QVERIFY(book.notifier.texts().first().contains("too many lines"));
    }

    // What the phone does not understand it writes back as it found it.
    void foreignLinesComeBackAsTheyWere()
    {
        // The bytes begin with a UTF-8 byte order mark, hold a lone \r inside a line and a
        // Windows-1252 byte, and end with a line closed by \n alone.
        const QByteArray before("\xEF\xBB\xBF"
                                "Anna--1\r\nShop\rBack--2\r\nJ\xfcrgen--3\r\nno separator\n");
        Book book(before);
        // The mark is not shown, the lone \r stays inside its row instead of splitting it, and the
        // \xfc byte shows as ü.
        QCOMPARE(book.rows(), (QStringList{PhoneBookFile::Placeholder, "Anna--1", "Shop\rBack--2",
                                           QString::fromUtf8("J\xc3\xbcrgen--3"), "no separator"}));
        book.type("Bert", "4");
        book.dialog->cmdAdd()->click();
        // Adding Bert keeps every old byte; only the final \n becomes \r\n, followed by the new
        // entry.
        QCOMPARE(read(book.path()), before.chopped(1) + "\r\nBert--4\r\n");
    }

    void truncatedWriteKeepsTheOldFile()
    {
        Book book("Anna--123\r\n");
        book.type("A name long enough", "1234567890");
        {
            // A 16-byte limit stops the write partway, since the old entry and the new one
            // together are longer than that.
            FileSizeLimit limit(16);
            book.dialog->cmdAdd()->click();
        }
        // The old file survives whole, while the list keeps the added row (3 rows) and one notice
        // reports the failed save.
        QCOMPARE(read(book.path()), QByteArray("Anna--123\r\n"));
        QCOMPARE(book.rows().size(), 3);
        QCOMPARE(book.notifier.notices.size(), 1);
    }

    void manyThousandsOfLines()
    {
        QByteArray content;
        // 20000 entries, with numbers from 100000 to 119999.
        for (int i = 0; i < 20000; ++i)
            content += "Name " + QByteArray::number(i) + "--" + QByteArray::number(100000 + i) + "\r\n";
        Book book(content);
        // The placeholder plus every entry makes 20001 rows.
        QCOMPARE(book.dialog->lstPhoneBook()->model()->rowCount(), 20001);
        selectRow(*book.dialog, 20000);
        // The last entry, row 20000, holds 100000 + 19999 = 119999.
        QCOMPARE(book.dialog->txtPhoneNo()->text(), QStringLiteral("119999"));
    }
};

QTEST_MAIN(TestPhoneBook)
#include "tst_phonebook.moc"
