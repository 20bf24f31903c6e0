#pragma once

#include "skin/FilteredLineEdit.h"
#include "phonebook/PhoneBookFile.h"

#include <QDialog>

#include <functional>

class QKeyEvent;
class QLabel;
class QLineEdit;
class QListView;
class QStringListModel;
class QPushButton;
class IUserNotifier;
class ImageButton;

// The phone book: a list of named numbers kept in PhoneBook.txt, saved after every
// change. CALL hands the number to the main window through the callback and
// closes; it does not dial.
class frmPhoneBook : public QDialog {
    Q_OBJECT
public:
    using NumberSink = std::function<void(const QString&)>;
    // What the name and number fields take by typing and pasting.
    static constexpr int NameLimit = 30;
    static constexpr int NumberLimit = 25;

    frmPhoneBook(PhoneBookFile file, IUserNotifier& notifier, NumberSink setNumber, QWidget* parent = nullptr);

    void FormInitialState();

    QListView* lstPhoneBook() const { return m_list; }
    // The entries as they stand, without the placeholder row.
    QStringList entries() const;
    FilteredLineEdit* txtName() const { return m_txtName; }
    FilteredLineEdit* txtPhoneNo() const { return m_txtPhoneNo; }
    QPushButton* cmdAdd() const { return m_cmdAdd; }
    QPushButton* cmdEdit() const { return m_cmdEdit; }
    QPushButton* cmdDelete() const { return m_cmdDelete; }
    QPushButton* cmdCall() const { return m_cmdCall; }
    ImageButton* closeMark() const { return m_close; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rowSelected(int row);
    bool fieldsFilled();
    void onAdd();
    void onEdit();
    void onDelete();
    void onCall();
    void save();
    void message(const QString& text);
    bool numberKeyRefused(QKeyEvent* key);
    void showInputError();

    PhoneBookFile m_file;
    IUserNotifier& m_notifier;
    NumberSink m_setNumber;
    bool m_toldFileProblem = false;

    QLabel* m_picture1 = nullptr;
    QStringListModel* m_rows = nullptr;  // what the list shows
    QListView* m_list = nullptr;
    FilteredLineEdit* m_txtName = nullptr;
    FilteredLineEdit* m_txtPhoneNo = nullptr;
    QPushButton* m_cmdAdd = nullptr;
    QPushButton* m_cmdCall = nullptr;
    QPushButton* m_cmdDelete = nullptr;
    QPushButton* m_cmdEdit = nullptr;
    ImageButton* m_close = nullptr;
};
