/*
 * Each path text can take into the field is overridden. Pasted, dropped and input-method text must
 * pass acceptsText, and room() measures what the typing limit still allows where the selection or
 * caret is. Text that passes but is too long is cut by fitting(), while a refused paste, drop or
 * commit calls refuse() once. A key is tried as paste, then as an editing shortcut, then by the
 * key handler, and only then by QLineEdit.
 */
#include "skin/FilteredLineEdit.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <limits>

FilteredLineEdit::FilteredLineEdit(CharFilter accepts, QWidget* parent)
    : QLineEdit(parent), m_accepts(std::move(accepts))
{}

bool FilteredLineEdit::acceptsText(const QString& text) const
{
    // An unset filter refuses every character, and an empty text passes because all_of over
    // nothing is true.
    return std::all_of(text.cbegin(), text.cend(), [this](QChar c) { return m_accepts && m_accepts(c); });
}

bool FilteredLineEdit::isEditingShortcut(const QKeyEvent* key)
{
    return key->matches(QKeySequence::SelectAll) || key->matches(QKeySequence::Copy) || key->matches(QKeySequence::Cut)
        || key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo);
}

void FilteredLineEdit::refuse()
{
    if (m_refused)
        m_refused();
}

qsizetype FilteredLineEdit::room() const
{
    if (m_typingLimit < 0)
        return std::numeric_limits<qsizetype>::max();
    // The selection will be replaced, so its characters do not count. With a limit of 10 and a
    // text of 8 with 3 selected, the room is 10 - 5 = 5.
    const qsizetype kept = text().size() - selectedText().size();
    return std::max<qsizetype>(0, m_typingLimit - kept);
}

QString FilteredLineEdit::fitting(const QString& text) const
{
    // With no limit the room is the largest qsizetype, so left() keeps the whole text.
    return text.left(room());
}

void FilteredLineEdit::pasteChecked(QClipboard::Mode mode)
{
    if (isReadOnly())
        return;
    // Normalized first, so that the filter and the limit judge what would actually be inserted.
    const QString text = normalized(QGuiApplication::clipboard()->text(mode));
    if (text.isEmpty())
        return;
    if (!acceptsText(text)) {
        refuse();
        return;
    }
    // As maxLength would: what does not fit is left out.
    const QString fits = fitting(text);
    if (!fits.isEmpty())
        insert(fits);
}

void FilteredLineEdit::keyPressEvent(QKeyEvent* event)
{
    // Paste is caught before the editing shortcuts and accepted even when nothing went in, so
    // QLineEdit never pastes unchecked.
    if (event->matches(QKeySequence::Paste)) {
        pasteChecked();
        event->accept();
        return;
    }
    if (isEditingShortcut(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    // The key handler only sees keys that are neither paste nor an editing shortcut.
    if (m_keyHandler && m_keyHandler(event)) {
        event->accept();
        return;
    }
    const QString typed = event->text();
    // Only a printable first character without Control or Meta counts as typing, so Ctrl+letter
    // shortcuts still reach QLineEdit.
    const bool types =
        !typed.isEmpty() && typed.at(0).isPrint() && !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier));
    // Only typing beyond the room is cut here; typing that fits goes on to QLineEdit unchanged.
    if (types && !isReadOnly() && typed.size() > room()) {
        // A full field takes no more, silently, as maxLength would.
        const QString fits = fitting(typed);
        if (!fits.isEmpty())
            insert(fits);
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

void FilteredLineEdit::contextMenuEvent(QContextMenuEvent* event)
{
    QPointer<QMenu> menu = createStandardContextMenu();
    if (!menu)
        return;
    // popup() does not block, so the menu frees itself on close instead of being deleted here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    // The menu's own Paste would go around the filter.
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            // This drops every connection of the action, QLineEdit's own paste included, before
            // routing it through pasteChecked.
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this, [this] { pasteChecked(); });
        }
    }
    menu->popup(event->globalPos());
}

void FilteredLineEdit::mouseReleaseEvent(QMouseEvent* event)
{
    // X11's middle-click paste of the selection.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        // Accepted even when refused, so QLineEdit's own selection paste never runs.
        pasteChecked(QClipboard::Selection);
        event->accept();
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void FilteredLineEdit::dropEvent(QDropEvent* event)
{
    const QMimeData* mime = event->mimeData();
    if (mime && mime->hasText() && !acceptsText(mime->text())) {
        event->ignore();
        refuse();
        return;
    }
    // A drop from elsewhere that would overflow the limit is not taken (moving
    // text within the field keeps its length).
    if (mime && mime->hasText() && event->source() != this && m_typingLimit >= 0
        && text().size() + mime->text().size() > m_typingLimit) {
        // Unlike a paste, an overflowing drop is refused whole and without calling refuse(); the
        // count uses the whole text, selection included.
        event->ignore();
        return;
    }
    QLineEdit::dropEvent(event);
}

void FilteredLineEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!event->commitString().isEmpty() && !acceptsText(event->commitString())) {
        // Drop the composed text but let the input method finish its state.
        QInputMethodEvent cleared(event->preeditString(), event->attributes());
        // The preedit and attributes pass on so the composition state stays consistent; only the
        // commit is lost.
        QLineEdit::inputMethodEvent(&cleared);
        refuse();
        return;
    }
    const QString commit = event->commitString();
    if (commit.size() > room()) {
        QInputMethodEvent cut(event->preeditString(), event->attributes());
        // The replacement range is kept, so the input method's change to surrounding text still
        // applies with the shortened commit.
        cut.setCommitString(fitting(commit), event->replacementStart(), event->replacementLength());
        QLineEdit::inputMethodEvent(&cut);
        return;
    }
    QLineEdit::inputMethodEvent(event);
}
