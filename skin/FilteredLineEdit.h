#pragma once

#include <QClipboard>
#include <QLineEdit>

#include <functional>

// A line edit whose typed and pasted characters pass a filter, however they arrive:
// keys sent to it directly or handed on by an editable combo box (which calls the
// line edit itself, so an event filter on it would never see them), the paste
// shortcut, the context menu, a middle click, a drop or an input method.
//
// Editing shortcuts (select all, copy, cut, undo, redo) keep their usual meaning.
// A paste goes in only if every character of it passes; otherwise nothing is
// pasted and the refusal handler runs once.
//
// A typing limit bounds what typing, pasting, dropping and input methods may
// make of the text, as QLineEdit's maxLength does for them. Unlike maxLength it
// leaves setText() alone: a longer text set by the program is shown, and kept,
// whole.
class FilteredLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using CharFilter = std::function<bool(QChar)>;
    // Sees each key that would type something, before the line edit does; true
    // when it has taken the key (the line edit then leaves it alone).
    using KeyHandler = std::function<bool(QKeyEvent*)>;

    explicit FilteredLineEdit(CharFilter accepts, QWidget* parent = nullptr);

    void setKeyHandler(KeyHandler handler) { m_keyHandler = std::move(handler); }
    void setRefusalHandler(std::function<void()> handler) { m_refused = std::move(handler); }
    // What a paste (or a drop) is made into before the filter sees it: a number as
    // people write it into one the box takes. Unset: pasted as it is.
    void setPasteNormalizer(std::function<QString(const QString&)> normalize) { m_normalize = std::move(normalize); }
    // At most this many characters by typing and pasting; negative for no limit.
    void setTypingLimit(int limit) { m_typingLimit = limit; }
    int typingLimit() const { return m_typingLimit; }

    // True when every character of text passes the filter.
    bool acceptsText(const QString& text) const;
    // Pastes from the clipboard if all of it passes, as the paste shortcut does.
    void pasteChecked(QClipboard::Mode mode = QClipboard::Clipboard);

    // The editing shortcuts that pass untouched.
    static bool isEditingShortcut(const QKeyEvent* key);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void refuse();
    // How many characters may still go in where the selection (or the caret) is.
    qsizetype room() const;
    // text, cut to the room left; empty when there is none.
    QString fitting(const QString& text) const;

    QString normalized(const QString& text) const { return m_normalize ? m_normalize(text) : text; }

    CharFilter m_accepts;
    KeyHandler m_keyHandler;
    std::function<QString(const QString&)> m_normalize;
    std::function<void()> m_refused;
    int m_typingLimit = -1;
};
