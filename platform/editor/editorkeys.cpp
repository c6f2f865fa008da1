/*
 * Turns key events into editor commands and decides which keys the editor claims before the
 * window's shortcuts. commandForKey first tries the platform's standard sequences in kStandard
 * through QKeyEvent::matches, each match checked by allowed, then the own bindings in kOwn by key
 * and exact modifiers; the first hit wins, and a key found in neither gives a KeyCommand of None.
 * editorTakesShortcut applies its own rules: function keys never, undo and redo always, modified
 * keys only for caret and deletion keys held with Ctrl or Shift, and plain editing keys or
 * printable text otherwise. Both compare modifiers through modifiersOf, so keypad keys act as the
 * main ones.
 */
#include "editorkeys.h"

#include <QKeyEvent>
#include <QKeySequence>

#include <iterator>

namespace halvex {

namespace {

// `select` is copied into the returned KeyCommand, so the same command serves as a plain caret
// move and as a selecting one.
struct StandardBinding
{
    QKeySequence::StandardKey key;
    EditCommand command;
    bool select;
};

// Scanned in order and the first allowed match wins; Enter and Shift+Enter both give NewLine
// through the two separator sequences.
const StandardBinding kStandard[] = {
    {QKeySequence::Undo, EditCommand::Undo, false},
    {QKeySequence::Redo, EditCommand::Redo, false},
    {QKeySequence::Cut, EditCommand::Cut, false},
    {QKeySequence::Copy, EditCommand::Copy, false},
    {QKeySequence::Paste, EditCommand::Paste, false},
    {QKeySequence::SelectAll, EditCommand::SelectAll, false},
    {QKeySequence::MoveToPreviousChar, EditCommand::CharLeft, false},
    {QKeySequence::SelectPreviousChar, EditCommand::CharLeft, true},
    {QKeySequence::MoveToNextChar, EditCommand::CharRight, false},
    {QKeySequence::SelectNextChar, EditCommand::CharRight, true},
    {QKeySequence::MoveToPreviousWord, EditCommand::WordLeft, false},
    {QKeySequence::SelectPreviousWord, EditCommand::WordLeft, true},
    {QKeySequence::MoveToNextWord, EditCommand::WordRight, false},
    {QKeySequence::SelectNextWord, EditCommand::WordRight, true},
    {QKeySequence::MoveToPreviousLine, EditCommand::LineUp, false},
    {QKeySequence::SelectPreviousLine, EditCommand::LineUp, true},
    {QKeySequence::MoveToNextLine, EditCommand::LineDown, false},
    {QKeySequence::SelectNextLine, EditCommand::LineDown, true},
    {QKeySequence::MoveToPreviousPage, EditCommand::PageUp, false},
    {QKeySequence::SelectPreviousPage, EditCommand::PageUp, true},
    {QKeySequence::MoveToNextPage, EditCommand::PageDown, false},
    {QKeySequence::SelectNextPage, EditCommand::PageDown, true},
    {QKeySequence::MoveToStartOfLine, EditCommand::RowStart, false},
    {QKeySequence::SelectStartOfLine, EditCommand::RowStart, true},
    {QKeySequence::MoveToEndOfLine, EditCommand::RowEnd, false},
    {QKeySequence::SelectEndOfLine, EditCommand::RowEnd, true},
    {QKeySequence::MoveToStartOfDocument, EditCommand::TextStart, false},
    {QKeySequence::SelectStartOfDocument, EditCommand::TextStart, true},
    {QKeySequence::MoveToEndOfDocument, EditCommand::TextEnd, false},
    {QKeySequence::SelectEndOfDocument, EditCommand::TextEnd, true},
    {QKeySequence::Delete, EditCommand::DeleteForward, false},
    {QKeySequence::DeleteStartOfWord, EditCommand::DeleteWordBack, false},
    {QKeySequence::DeleteEndOfWord, EditCommand::DeleteWordForward, false},
    {QKeySequence::InsertParagraphSeparator, EditCommand::NewLine, false},
    {QKeySequence::InsertLineSeparator, EditCommand::NewLine, false},
};

// Keys Qt has no standard sequence for, and the combinations the standard
// ones leave out: Ctrl does not change what the page keys do, Shift does
// not change Backspace, Tab or the word deletions, and Ctrl+Shift+Up and
// Ctrl+Shift+Down scroll as Ctrl+Up and Ctrl+Down do.
struct OwnBinding
{
    int key;
    Qt::KeyboardModifiers modifiers;
    EditCommand command;
    bool select = false;
};

constexpr Qt::KeyboardModifiers kCtrlShift = Qt::ControlModifier | Qt::ShiftModifier;

// Modifiers are compared for equality, not as a subset, so each combination needs its own entry:
// Shift+Backspace is listed apart from Backspace. Of these entries only Ctrl+Shift with the page
// keys selects.
const OwnBinding kOwn[] = {
    {Qt::Key_Backspace, Qt::NoModifier, EditCommand::DeleteBack},
    {Qt::Key_Backspace, Qt::ShiftModifier, EditCommand::DeleteBack},
    {Qt::Key_Backspace, kCtrlShift, EditCommand::DeleteWordBack},
    {Qt::Key_Delete, kCtrlShift, EditCommand::DeleteWordForward},
    {Qt::Key_Tab, Qt::NoModifier, EditCommand::Tab},
    {Qt::Key_Tab, Qt::ShiftModifier, EditCommand::Tab},
    {Qt::Key_Tab, Qt::ControlModifier, EditCommand::Tab},
    {Qt::Key_Tab, kCtrlShift, EditCommand::Tab},
    {Qt::Key_Up, Qt::ControlModifier, EditCommand::ScrollUp},
    {Qt::Key_Up, kCtrlShift, EditCommand::ScrollUp},
    {Qt::Key_Down, Qt::ControlModifier, EditCommand::ScrollDown},
    {Qt::Key_Down, kCtrlShift, EditCommand::ScrollDown},
    {Qt::Key_PageUp, Qt::ControlModifier, EditCommand::PageUp},
    {Qt::Key_PageUp, kCtrlShift, EditCommand::PageUp, true},
    {Qt::Key_PageDown, Qt::ControlModifier, EditCommand::PageDown},
    {Qt::Key_PageDown, kCtrlShift, EditCommand::PageDown, true},
    {Qt::Key_Y, Qt::ControlModifier, EditCommand::Redo},
};

// The keypad and group-switch flags are dropped, so keypad arrows or Enter, which carry
// KeypadModifier, compare equal to the main keys in kOwn and in editorTakesShortcut.
Qt::KeyboardModifiers modifiersOf(const QKeyEvent *e)
{
    return e->modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
}

// Letters with Ctrl belong to the window's menus, and Alt combinations to
// the menu bar, except for the clipboard and history commands: the Emacs
// style bindings some platforms add to the standard keys (Ctrl+E for the
// end of the line) are not taken.
bool allowed(const QKeyEvent *e, EditCommand command)
{
    switch (command) {
    case EditCommand::Undo:
    case EditCommand::Redo:
    case EditCommand::Cut:
    case EditCommand::Copy:
    case EditCommand::Paste:
    case EditCommand::SelectAll:
        return true;
    default:
        break;
    }
    // Ctrl+E matching a standard end-of-line sequence is refused here because E is a letter. A
    // standard match held with Alt or Meta is refused too, and since no kOwn entry uses those
    // modifiers, the key ends as None.
    const bool letter = e->key() >= Qt::Key_A && e->key() <= Qt::Key_Z;
    return !letter && !(modifiersOf(e) & (Qt::AltModifier | Qt::MetaModifier));
}

} // namespace

KeyCommand commandForKey(const QKeyEvent *e)
{
    // Ctrl+Y gives Redo here where the platform's Redo includes it, otherwise through the last
    // kOwn entry.
    for (const StandardBinding &b : kStandard)
        if (e->matches(b.key) && allowed(e, b.command))
            return {b.command, b.select};
    const Qt::KeyboardModifiers mods = modifiersOf(e);
    for (const OwnBinding &b : kOwn)
        if (e->key() == b.key && mods == b.modifiers)
            return {b.command, b.select};
    // A default KeyCommand: None, with select false.
    return {};
}

bool editorTakesShortcut(const QKeyEvent *e)
{
    const int key = e->key();
    const Qt::KeyboardModifiers mods = modifiersOf(e);
    // F1 to F35 stay with the window whatever the modifiers.
    if (key >= Qt::Key_F1 && key <= Qt::Key_F35)
        return false;
    // Ctrl+Y is claimed even where it is not the standard Redo, matching its kOwn binding.
    if (e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo) || (mods == Qt::ControlModifier && key == Qt::Key_Y))
        return true;
    // The window owns Ctrl+X, Ctrl+C, Ctrl+V and Ctrl+A as menu shortcuts.
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Right:
        case Qt::Key_Up:
        case Qt::Key_Down:
        case Qt::Key_Home:
        case Qt::Key_End:
        case Qt::Key_Backspace:
        case Qt::Key_Delete:
        case Qt::Key_Insert:
            // Only Ctrl and Shift may be held: Ctrl+Shift+Left leaves 0 after masking and is
            // taken, while Alt+Left leaves Alt and goes to the window.
            return (mods & ~(Qt::ControlModifier | Qt::ShiftModifier)) == 0;
        default:
            return false;
        }
    }
    switch (key) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
    case Qt::Key_Insert:
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
        return true;
    default:
        break;
    }
    const QString t = e->text();
    // Typed text is claimed unless it is empty or starts with a null or a control character, so a
    // key with no printable text is left to the window.
    return !t.isEmpty() && !t[0].isNull() && t[0].category() != QChar::Other_Control;
}

} // namespace halvex
