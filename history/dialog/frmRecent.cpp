/*
 * Builds the skinned, frameless recent-calls dialog: a list filled once from RecentCallFile at
 * construction, a close button, and a double-click that hands the entry's number to the callback
 * and accepts.
 */
#include "history/dialog/frmRecent.h"

#include "history/RecentCallFile.h"
#include "skin/FaceDrag.h"
#include "skin/Region.h"
#include "skin/SkinPixmap.h"
#include "common/Twips.h"

#include <QLabel>
#include <QListWidget>
#include <QPushButton>

frmRecent::frmRecent(RecentCallFile& file, NumberSink setNumber, QWidget* parent)
    : QDialog(parent), m_setNumber(std::move(setNumber))
{
    setObjectName(QStringLiteral("frmRecent"));
    setWindowTitle(QStringLiteral("Recent Calls"));
    resize(twips::toPixels(5175), twips::toPixels(4125));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);

    m_picture1 = new QLabel(this);
    m_picture1->setObjectName(QStringLiteral("Picture1"));
    m_picture1->setGeometry(twips::rect(0, 0, 3240, 3420));
    m_picture1->setPixmap(skin::pixmap(QStringLiteral(":/skin/recent.png")));
    new FaceDrag(m_picture1);

    m_list = new QListWidget(m_picture1);
    m_list->setObjectName(QStringLiteral("Recentlist"));
    m_list->setAccessibleName(QStringLiteral("Recent calls"));
    m_list->setGeometry(twips::rect(300, 480, 2655, 1620));

    m_close = new QPushButton(QStringLiteral("CLOSE"), m_picture1);
    m_close->setObjectName(QStringLiteral("CLOSE"));
    m_close->setGeometry(twips::rect(960, 2400, 1215, 375));
    m_close->setAutoDefault(false);
    setTabOrder(m_list, m_close);

    connect(m_close, &QPushButton::clicked, this, &QDialog::reject);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &frmRecent::onDoubleClick);

    Region::shapeWindow(*this, QImage(QStringLiteral(":/skin/recent.png")));
    // ReadRecentCalls returns an empty list when the file cannot be read, so the list then just
    // stays empty.
    m_list->addItems(file.ReadRecentCalls());
}

void frmRecent::onDoubleClick(QListWidgetItem* item)
{
    // A blank line in a hand-edited file gives an empty item; it neither sets the number nor
    // closes the dialog.
    if (!item || item->text().isEmpty())
        return;
    // Only the text before the first "--" goes on, e.g. "5550123--Duration: 0:1:5" gives
    // "5550123"; with no callback the dialog still closes.
    if (m_setNumber)
        m_setNumber(RecentCallFile::numberOf(item->text()));
    accept();
}
