#pragma once

#include <QDialog>

#include <functional>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class RecentCallFile;

// The five most recent calls, newest first. A double-click takes the entry's
// number into the main window's number box (through the callback) and closes.
class frmRecent : public QDialog {
    Q_OBJECT
public:
    using NumberSink = std::function<void(const QString&)>;

    frmRecent(RecentCallFile& file, NumberSink setNumber, QWidget* parent = nullptr);

    QListWidget* Recentlist() const { return m_list; }
    QPushButton* cmdClose() const { return m_close; }

private:
    void onDoubleClick(QListWidgetItem* item);

    NumberSink m_setNumber;
    QLabel* m_picture1 = nullptr;
    QListWidget* m_list = nullptr;
    QPushButton* m_close = nullptr;
};
