/*
 * Gives each registered widget its own styled tooltip through one shared TooltipWindow. A
 * clsTooltip installs itself as an event filter on each tool it adds. A ToolTip event looks up
 * that widget's Tool record and has the shared window restyle, fill, size, place and show itself.
 * Leaving, a mouse press, hiding or deactivation hides the window again. The window is made by the
 * first clsTooltip and deleted when the count of live objects falls to zero, so tooltipWindow() is
 * null in between.
 */
#include "skin/clsTooltip.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPalette>
#include <QPen>
#include <QScreen>
#include <QToolTip>
#include <QVariantAnimation>
#include <QVBoxLayout>

// The one tooltip window: a title line and the tip text, drawn as plain text.
class TooltipWindow final : public QWidget {
public:
    // Built once and reused for every tip. WA_ShowWithoutActivating lets the tip appear without
    // taking activation from the window being hovered.
    TooltipWindow() : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setObjectName(QStringLiteral("softphoneTooltip"));
        auto* layout = new QVBoxLayout(this);
        layout->setSpacing(2);
        m_title = new QLabel(this);
        m_title->setTextFormat(Qt::PlainText);
        QFont bold = m_title->font();
        bold.setBold(true);
        m_title->setFont(bold);
        m_text = new QLabel(this);
        m_text->setTextFormat(Qt::PlainText);
        layout->addWidget(m_title);
        layout->addWidget(m_text);
        // The roll widens a mask from 1 pixel to the full width over 200 ms, so the tip uncovers
        // from left to right. Each animation value becomes the mask's width at full height, and
        // the mask is cleared at the end so that later resizes are not clipped.
        m_roll.setDuration(200);
        QObject::connect(&m_roll, &QVariantAnimation::valueChanged, this,
                         [this](const QVariant& v) { setMask(QRect(0, 0, v.toInt(), height())); });
        QObject::connect(&m_roll, &QVariantAnimation::finished, this, [this] { clearMask(); });
    }

    // Restyles the shared window for one tool and shows it. Colours and text come first, then
    // adjustSize, because the placement and the roll's end value both read the new width() and
    // height().
    void present(const clsTooltip::Tool& tool, QWidget* anchor)
    {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, tool.background);
        pal.setColor(QPalette::WindowText, tool.foreground);
        setPalette(pal);
        setAutoFillBackground(true);
        setStyleSheet(tool.balloon ? QStringLiteral("TooltipWindow{border-radius:8px}") : QString());
        // A plain tip is a rectangle with a thin border; a balloon has none.
        m_bordered = !tool.balloon;
        m_border = borderColour(tool.background, tool.foreground);
        const QString title = tool.title.trimmed();
        // A title that is only whitespace hides the title line instead of leaving an empty bold
        // row.
        m_title->setVisible(!title.isEmpty());
        m_title->setText(title);
        m_text->setText(tool.text);
        // A positive width fixes the text column and wraps inside it. Zero or less lifts a fixed
        // width set by an earlier tool, since the label is shared by every tool.
        m_text->setWordWrap(tool.width > 0);
        if (tool.width > 0) {
            m_text->setFixedWidth(tool.width);
        } else {
            m_text->setMinimumWidth(0);
            m_text->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        m_text->setAlignment(static_cast<Qt::Alignment>(tool.alignment) | Qt::AlignLeft);
        // The margin lies inside the border, as the tooltip control has it.
        const int inset = tool.margin + (m_bordered ? BorderWidth : 0);
        layout()->setContentsMargins(inset, inset, inset, inset);
        adjustSize();

        QPoint at;
        // A centred tip hangs 2 pixels under the middle of the anchor's bottom edge; any other tip
        // sits 20 pixels below the cursor. Example: a bottom middle that maps to (500, 300) and a
        // tip 80 wide give (460, 302).
        if (tool.centered) {
            const QPoint bottom = anchor->mapToGlobal(QPoint(anchor->width() / 2, anchor->height()));
            at = QPoint(bottom.x() - width() / 2, bottom.y() + 2);
        } else {
            at = QCursor::pos() + QPoint(0, 20);
        }
        // The tip is then clamped into the screen's available area. With the area's right edge at
        // 1919 and a tip 200 wide, x is at most 1719.
        if (const QScreen* screen = anchor->screen()) {
            const QRect area = screen->availableGeometry();
            at.setX(qBound(area.left(), at.x(), area.right() - width()));
            at.setY(qBound(area.top(), at.y(), area.bottom() - height()));
        }
        move(at);
        // Stopping first keeps a roll left over from the previous tip from overwriting the new
        // mask.
        m_roll.stop();
        // Any nonzero showMode rolls open, not only AW_HOR_POSITIVE. A balloon always appears
        // whole.
        if (tool.showMode != 0 && !tool.balloon) {
            m_roll.setStartValue(1);
            m_roll.setEndValue(width());
            // The 1-pixel mask is set before show() so the full tip never flashes before the first
            // animation value.
            setMask(QRect(0, 0, 1, height()));
            show();
            m_roll.start();
        } else {
            clearMask();
            show();
        }
        raise();
    }

    QString text() const { return m_text->text(); }

    static constexpr int BorderWidth = 1;

    // The border's colour: the text colour toned towards the background, so the
    // edge is clearly seen but lighter than the text on a light tip (and darker
    // on a dark one).
    static QColor borderColour(const QColor& background, const QColor& text)
    {
        // Two parts background to three parts text, per channel. Background 255 and text 0 give
        // (510 + 0) / 5 = 102.
        const auto mix = [](int b, int t) { return (b * 2 + t * 3) / 5; };
        return QColor(mix(background.red(), text.red()), mix(background.green(), text.green()),
                      mix(background.blue(), text.blue()));
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        QWidget::paintEvent(event);
        if (!m_bordered)
            return;
        QPainter painter(this);
        painter.setPen(QPen(m_border, BorderWidth));
        painter.setBrush(Qt::NoBrush);
        // The rectangle is shrunk by the pen width so that the right and bottom edges of a 1-pixel
        // pen land inside the widget and not one pixel past it.
        painter.drawRect(rect().adjusted(0, 0, -BorderWidth, -BorderWidth));
    }

private:
    bool m_bordered = true;
    QColor m_border;
    QLabel* m_title;
    QLabel* m_text;
    QVariantAnimation m_roll;
};

namespace {

// Program-wide state shared by every clsTooltip: the one window and the number of live objects.
struct Shared {
    TooltipWindow* window = nullptr;
    int objects = 0;
};

Shared& shared()
{
    static Shared s;
    return s;
}

}  // namespace

clsTooltip::clsTooltip(QObject* parent) : QObject(parent)
{
    Shared& s = shared();
    if (!s.window)
        s.window = new TooltipWindow;
    ++s.objects;
}

// Removes the filter only from tools still alive, since QPointer turns null for destroyed ones.
// The last object deletes the window, and clamping keeps the count from going below zero.
clsTooltip::~clsTooltip()
{
    for (const Tool& t : m_tools)
        if (t.tool)
            t.tool->removeEventFilter(this);
    Shared& s = shared();
    if (--s.objects < 1) {
        s.objects = 0;
        delete s.window;
        s.window = nullptr;
    }
}

int clsTooltip::objectCount()
{
    return shared().objects;
}
QWidget* clsTooltip::tooltipWindow()
{
    return shared().window;
}

// The filled-in copy is stored before the checks. A tool that returns false still appears in
// tools(), but with no event filter it never shows its tip.
bool clsTooltip::AddTool(const Tool& tool)
{
    Tool t = tool;
    const QPalette tipPalette = QToolTip::palette();
    if (!t.foreground.isValid())
        t.foreground = tipPalette.color(QPalette::ToolTipText);
    if (!t.background.isValid())
        t.background = tipPalette.color(QPalette::ToolTipBase);
    t.title = t.title.left(TitleLength);
    m_tools.push_back(t);
    if (!t.tool || !shared().window)
        return false;
    t.tool->installEventFilter(this);
    return true;
}

// Linear search in which the first record for a widget wins. A widget added twice shows the look
// it was first given.
const clsTooltip::Tool* clsTooltip::toolFor(const QWidget* widget) const
{
    for (const Tool& t : m_tools)
        if (t.tool == widget)
            return &t;
    return nullptr;
}

void clsTooltip::showTip(QWidget* tool)
{
    const Tool* t = toolFor(tool);
    // A tip shows only for a known, visible tool while the shared window exists.
    if (t && shared().window && tool->isVisible())
        shared().window->present(*t, tool);
}

void clsTooltip::hideTip()
{
    if (shared().window)
        shared().window->hide();
}

// ToolTip events are consumed so that Qt's own tooltip does not show as well. The hiding events go
// on to the base filter, which returns false, so they still reach the widget.
bool clsTooltip::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::ToolTip:
        showTip(widget);
        return true;
    case QEvent::Leave:
    case QEvent::MouseButtonPress:
    case QEvent::Hide:
    case QEvent::WindowDeactivate:
        hideTip();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
