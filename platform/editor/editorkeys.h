#pragma once

class QKeyEvent;

namespace halvex {

// What a key does in the editor.
enum class EditCommand {
    None,
    CharLeft,
    CharRight,
    WordLeft,
    WordRight,
    LineUp,
    LineDown,
    PageUp,
    PageDown,
    RowStart,
    RowEnd,
    TextStart,
    TextEnd,
    ScrollUp,
    ScrollDown,
    DeleteBack,
    DeleteForward,
    DeleteWordBack,
    DeleteWordForward,
    NewLine,
    Tab,
    Undo,
    Redo,
    Cut,
    Copy,
    Paste,
    SelectAll,
};

struct KeyCommand
{
    EditCommand command = EditCommand::None;
    // Whether a caret move extends the selection.
    bool select = false;
};

// The command bound to a key: the platform's standard key sequences where Qt
// has them, a few keys of our own where it has none. None for a key that
// types its text or is not the editor's.
KeyCommand commandForKey(const QKeyEvent *e);

// Whether the editor takes `e` before the window's shortcuts see it.
bool editorTakesShortcut(const QKeyEvent *e);

} // namespace halvex
