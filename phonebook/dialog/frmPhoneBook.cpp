/*
 * Shows the phone book as a skinned, frameless dialog: a list whose first row is a placeholder
 * followed by the file's entries, and name and number fields with Add, Edit, Delete and Call
 * buttons. Selecting the placeholder resets the form with only Add enabled; selecting an entry
 * copies it into the fields and enables the other three. Each add, edit or delete changes the list
 * model first and then rewrites the whole file from it, so the model is the phone book while the
 * dialog is open. Call passes the number to the sink given at construction and accepts the dialog.
 */
#include "phonebook/dialog/frmPhoneBook.h"

#include "common/IUserNotifier.h"
#include "skin/ImageButton.h"
#include "skin/DialogKeys.h"
#include "skin/FaceDrag.h"
#include "skin/Region.h"
#include "skin/SkinPixmap.h"
#include "common/Twips.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QStringListModel>
#include <QPushButton>

namespace {

QFont designFont(const QString& family, bool bold, QFont::StyleHint hint)
{
    // Every text uses 8.25 points; the style hint lets a similar font stand in when the family is
    // missing.
    QFont f(family);
    f.setStyleHint(hint);
    f.setPointSizeF(8.25);
    f.setBold(bold);
    return f;
}

}  // namespace

frmPhoneBook::frmPhoneBook(PhoneBookFile file, IUserNotifier& notifier, NumberSink setNumber, QWidget* parent)
    : QDialog(parent), m_file(std::move(file)), m_notifier(notifier), m_setNumber(std::move(setNumber))
{
    setObjectName(QStringLiteral("frmPhoneBook"));
    setWindowTitle(QStringLiteral("Phone Book"));
    setFixedSize(280, 296);
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    // Every control below is a child of this background picture, so it draws over the skin.
    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(0, 0, 280, 296);
    m_picture1->setPixmap(skin::pixmap(QStringLiteral(":/skin/phonebook.png")));
    new FaceDrag(m_picture1);

    // The rows: the placeholder first, then one per entry, in the file's order.
    m_rows = new QStringListModel(this);
    m_list = new QListView(m_picture1);
    m_list->setModel(m_rows);
    // Rows change only through the buttons and are never edited in place.
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setObjectName(QStringLiteral("lstPhoneBook"));
    m_list->setAccessibleName(QStringLiteral("Phone book entries"));
    m_list->setGeometry(twips::rect(480, 480, 3255, 1080));
    m_list->setFont(designFont(QStringLiteral("Courier New"), false, QFont::Monospace));
    m_list->setUniformItemSizes(true);  // many thousands of rows stay quick
    QPalette pal = m_list->palette();
    pal.setColor(QPalette::Base, QColor(224, 224, 224));
    pal.setColor(QPalette::Text, Qt::black);
    m_list->setPalette(pal);

    const QFont labelFont = designFont(QStringLiteral("Verdana"), true, QFont::SansSerif);
    auto* label1 = new QLabel(QStringLiteral("Name"), m_picture1);
    label1->setGeometry(twips::rect(1080, 1680, 975, 255));
    label1->setFont(labelFont);
    // The name takes any character. Both fields limit what is typed or pasted
    // (30 and 25 characters), not what the file holds: a longer entry written by
    // another program is shown, called and kept whole (maxLength would cut it the
    // moment its row is selected).
    m_txtName = new FilteredLineEdit([](QChar) { return true; }, m_picture1);
    m_txtName->setObjectName(QStringLiteral("txtName"));
    m_txtName->setAccessibleName(QStringLiteral("Name"));
    m_txtName->setGeometry(twips::rect(1080, 1920, 1935, 285));
    m_txtName->setTypingLimit(NameLimit);
    label1->setBuddy(m_txtName);

    auto* label2 = new QLabel(QStringLiteral("Phone No."), m_picture1);
    label2->setGeometry(twips::rect(1080, 2280, 975, 375));
    label2->setFont(labelFont);
    label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_txtPhoneNo =
        new FilteredLineEdit([](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }, m_picture1);
    m_txtPhoneNo->setObjectName(QStringLiteral("txtPhoneNo"));
    m_txtPhoneNo->setAccessibleName(QStringLiteral("Phone No."));
    m_txtPhoneNo->setGeometry(twips::rect(1080, 2520, 1935, 285));
    m_txtPhoneNo->setTypingLimit(NumberLimit);
    m_txtPhoneNo->setKeyHandler([this](QKeyEvent* key) { return numberKeyRefused(key); });
    m_txtPhoneNo->setRefusalHandler([this] { showInputError(); });
    label2->setBuddy(m_txtPhoneNo);

    const QFont buttonFont = designFont(QStringLiteral("MS Sans Serif"), true, QFont::SansSerif);
    // autoDefault is off on every button, so Enter presses none of them; keyPressEvent swallows
    // Enter as well.
    const auto makeButton = [&](const char* name, const char* text, int l, int t, int w, int h) {
        auto* b = new QPushButton(QString::fromLatin1(text), m_picture1);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(twips::rect(l, t, w, h));
        b->setFont(buttonFont);
        b->setAutoDefault(false);
        return b;
    };
    m_cmdAdd = makeButton("cmdAdd", "ADD", 1080, 3000, 975, 375);
    m_cmdCall = makeButton("cmdCall", "CALL", 2160, 3000, 855, 375);
    m_cmdDelete = makeButton("cmdDelete", "DELETE", 1080, 3480, 975, 375);
    m_cmdEdit = makeButton("cmdEdit", "EDIT", 2160, 3480, 855, 375);

    m_close = new ImageButton(m_picture1);
    m_close->setObjectName(QStringLiteral("Picture2"));
    m_close->setAccessibleName(QStringLiteral("Close"));
    m_close->setText(QStringLiteral("x"));
    m_close->setGeometry(twips::rect(3840, 120, 180, 180));
    m_close->setPicture(skin::pixmap(QStringLiteral(":/skin/close.png")));

    // Tab runs from the list through Edit, Call, Delete and Add to the number field, and then the
    // name field.
    setTabOrder(m_list, m_cmdEdit);
    setTabOrder(m_cmdEdit, m_cmdCall);
    setTabOrder(m_cmdCall, m_cmdDelete);
    setTabOrder(m_cmdDelete, m_cmdAdd);
    setTabOrder(m_cmdAdd, m_txtPhoneNo);
    setTabOrder(m_txtPhoneNo, m_txtName);

    // Selection drives the form. A deletion is hidden from this connection by a signal blocker, so
    // rowSelected does not run while a row is being removed.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            [this](const QModelIndex& current) { rowSelected(current.row()); });
    connect(m_cmdAdd, &QPushButton::clicked, this, &frmPhoneBook::onAdd);
    connect(m_cmdEdit, &QPushButton::clicked, this, &frmPhoneBook::onEdit);
    connect(m_cmdDelete, &QPushButton::clicked, this, &frmPhoneBook::onDelete);
    connect(m_cmdCall, &QPushButton::clicked, this, &frmPhoneBook::onCall);
    connect(m_close, &ImageButton::clicked, this, &QDialog::reject);

    // Load.
    Region::shapeWindow(*this, QImage(QStringLiteral(":/skin/phonebook.png")));
    QStringList lines;
    // A failed read still opens the dialog; canSave then keeps every change in memory only.
    if (!m_file.readFile(lines))
        message(QStringLiteral("The phone book cannot be opened: %1\nChanges are kept until this window closes; "
                               "nothing will be saved.")
                    .arg(m_file.errorString()));
    // The placeholder goes into the rows only; entries() drops it again before any write.
    lines.prepend(PhoneBookFile::Placeholder);
    m_rows->setStringList(lines);
    FormInitialState();
}

void frmPhoneBook::message(const QString& text)
{
    m_notifier.notify(text, appinfo::Title, NoticeIcon::None, this);
}

void frmPhoneBook::FormInitialState()
{
    m_txtName->clear();
    m_txtPhoneNo->clear();
    m_cmdEdit->setEnabled(false);
    m_cmdDelete->setEnabled(false);
    m_cmdCall->setEnabled(false);
    m_cmdAdd->setEnabled(true);
    // When row 0 is already current no currentRowChanged follows, which is why the fields and
    // buttons are set directly above.
    m_list->setCurrentIndex(m_rows->index(0));
}

void frmPhoneBook::rowSelected(int row)
{
    // No current row leaves the form as it is.
    if (row < 0)
        return;
    if (row == 0) {
        FormInitialState();
        return;
    }
    const PhoneBookFile::Entry entry = PhoneBookFile::split(m_rows->index(row).data().toString());
    m_txtName->setText(entry.name);
    m_txtPhoneNo->setText(entry.number);
    // Add is off while an entry is selected; only Edit changes that entry.
    m_cmdAdd->setEnabled(false);
    m_cmdEdit->setEnabled(true);
    m_cmdDelete->setEnabled(true);
    m_cmdCall->setEnabled(true);
}

bool frmPhoneBook::fieldsFilled()
{
    // The name is checked first, so with both fields empty only the name message shows and the
    // name field takes focus.
    if (m_txtName->text().isEmpty()) {
        message(QStringLiteral("Enter Name."));
        m_txtName->setFocus();
        return false;
    }
    if (m_txtPhoneNo->text().isEmpty()) {
        message(QStringLiteral("Enter Phone Number."));
        m_txtPhoneNo->setFocus();
        return false;
    }
    return true;
}

QStringList frmPhoneBook::entries() const
{
    // mid(1) drops the placeholder; with no entries the result is an empty list.
    return m_rows->stringList().mid(1);
}

void frmPhoneBook::save()
{
    // A file that could not be read is left as it was; the opening message said so.
    if (!m_file.canSave())
        return;
    // A failed write is reported only while m_toldFileProblem is false; nothing here clears it, so
    // later failures stay silent.
    if (m_file.WriteFile(entries()) || m_toldFileProblem)
        return;
    // Said once per opening; the list keeps every change until the window closes.
    m_toldFileProblem = true;
    message(QStringLiteral("The phone book cannot be saved: %1\nChanges are kept until this window closes.")
                .arg(m_file.errorString()));
}

void frmPhoneBook::onAdd()
{
    if (!fieldsFilled())
        return;
    // The new entry goes to the end, so the file keeps its entries in the order they were added.
    const int row = m_rows->rowCount();
    m_rows->insertRows(row, 1);
    m_rows->setData(m_rows->index(row), PhoneBookFile::entryText(m_txtName->text(), m_txtPhoneNo->text()));
    save();
    FormInitialState();
}

void frmPhoneBook::onEdit()
{
    if (!fieldsFilled())
        return;
    const int row = m_list->currentIndex().row();
    // Row 0 is the placeholder and -1 means no selection; neither is overwritten.
    if (row < 1)
        return;
    m_rows->setData(m_rows->index(row), PhoneBookFile::entryText(m_txtName->text(), m_txtPhoneNo->text()));
    save();
    FormInitialState();
}

void frmPhoneBook::onDelete()
{
    const int row = m_list->currentIndex().row();
    if (row <= 0) {
        message(QStringLiteral("Can't Delete."));
        return;
    }
    {
        // Without the blocker, removing the current row could move the current index and fill the
        // fields from a neighbouring row before FormInitialState clears them.
        const QSignalBlocker block(m_list->selectionModel());
        m_rows->removeRows(row, 1);
    }
    save();
    FormInitialState();
}

void frmPhoneBook::onCall()
{
    // With no sink the dialog still closes as accepted.
    if (m_setNumber)
        m_setNumber(m_txtPhoneNo->text());
    accept();
}

// Digits and Backspace go in; Tab and Delete keep their usual meaning; any other
// key that types something is refused with the message.
bool frmPhoneBook::numberKeyRefused(QKeyEvent* key)
{
    const QString text = key->text();
    // Keys that type nothing, such as the arrows, keep their usual meaning.
    if (text.isEmpty())
        return false;
    const QChar c = text.at(0);
    // Only the first character is tested: 8 is the Backspace character and 0x7f the Delete
    // character.
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QChar(8) || c == QLatin1Char('\t') || c == QChar(0x7f))
        return false;
    showInputError();
    return true;
}

// No default or cancel button: Enter and Escape do nothing here.
void frmPhoneBook::keyPressEvent(QKeyEvent* event)
{
    if (dialogkeys::isDefaultOrCancel(event)) {
        // Accepting the event keeps it from passing on to the parent widget.
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmPhoneBook::showInputError()
{
    // The same warning serves keys refused by numberKeyRefused and characters the field's own
    // filter refuses.
    m_notifier.notify(inputerror::Text, inputerror::Caption, NoticeIcon::Warning, this);
}
