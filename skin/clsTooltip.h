#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>

#include <vector>

class QWidget;
class TooltipWindow;

// Tooltips with a look of their own for each tool: colours, balloon or plain,
// title, margins, alignment, fixed width and a show animation. One tooltip window
// serves every object and every tool; it lives from the first object to the last.
class clsTooltip : public QObject {
    Q_OBJECT
public:
    // ShowMode: roll open from left to right.
    static constexpr int AW_HOR_POSITIVE = 1;
    static constexpr int TitleLength = 80;

    struct Tool {
        QPointer<QWidget> tool;  // not owned
        QString text;
        QColor background;  // invalid: the system's
        QColor foreground;  // invalid: the system's
        bool balloon = false;
        QString title;  // at most 80 characters
        int icon = 0;
        int showMode = 0;
        int margin = 0;
        bool centered = false;
        bool transparent = false;
        int alignment = 0;
        int width = 0;
    };

    explicit clsTooltip(QObject* parent = nullptr);
    ~clsTooltip() override;

    // Adds a tool with its look. A colour left invalid is the system's tooltip
    // colour (text or background); a title is cut to TitleLength characters. True
    // when the tool can show its tip (a control, and the shared window exists).
    bool AddTool(const Tool& tool);

    const std::vector<Tool>& tools() const { return m_tools; }

    // Shows the tip of a tool now, as hovering does.
    void showTip(QWidget* tool);
    void hideTip();

    static int objectCount();
    static QWidget* tooltipWindow();  // null while no object lives

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const Tool* toolFor(const QWidget* widget) const;
    std::vector<Tool> m_tools;
};
