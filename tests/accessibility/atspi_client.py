"""Reads and edits the program's text as a screen reader does, through
AT-SPI: finds the editor, reads its text, caret and selection, inserts text
and reads it back. Usage: atspi_client.py PROGRAM (on the accessibility bus
that atspi-session.sh starts)."""

import sys

import pyatspi

from atspi_program import check, find, running, wait_for


def main():
    with running(sys.argv[1]) as app:
        editor = wait_for(
            "an editable text",
            lambda: find(app, lambda n: n.getRole() == pyatspi.ROLE_TEXT
                         and n.getState().contains(pyatspi.STATE_EDITABLE)))
        states = editor.getState()
        # Qt 6.4's bridge passes no selectable-text state on; the in-process
        # tests check that the editor reports it.
        for state, name in ((pyatspi.STATE_MULTI_LINE, "multi-line"),
                            (pyatspi.STATE_FOCUSABLE, "focusable")):
            check(states.contains(state), "the editor is not " + name)
        fillers = find(editor, lambda n: n.getRole() == pyatspi.ROLE_FILLER)
        check(fillers is None, "empty objects inside the editor")

        text = editor.queryText()
        edit = editor.queryEditableText()
        check(text.characterCount == 0, "the editor starts empty")
        check(edit.insertText(0, "Hello world\nsecond line", 23), "insertText refused")
        wait_for("the inserted text", lambda: text.getText(0, -1) == "Hello world\nsecond line")
        check(text.characterCount == 23, "count %d" % text.characterCount)
        check(text.caretOffset == 23, "caret after the insertion: %d" % text.caretOffset)

        line, start, end = text.getTextAtOffset(14, pyatspi.TEXT_BOUNDARY_LINE_START)
        check((line, start, end) == ("second line", 12, 23), "line %r %d %d" % (line, start, end))
        word, start, end = text.getTextAtOffset(7, pyatspi.TEXT_BOUNDARY_WORD_START)
        check(word.startswith("world"), "word %r" % word)

        check(text.setSelection(0, 6, 11), "setSelection refused")
        wait_for("the selection", lambda: text.getSelection(0) == (6, 11))
        check(text.getNSelections() == 1, "one selection")
        check(text.setCaretOffset(3), "setCaretOffset refused")
        wait_for("the caret", lambda: text.caretOffset == 3)
        check(text.getNSelections() == 0, "moving the caret ends the selection")

        check(edit.insertText(5, ",", 1), "insertText refused")
        wait_for("the second insertion", lambda: text.getText(0, 12) == "Hello, world")
        check(edit.deleteText(0, 7), "deleteText refused")
        wait_for("the deletion", lambda: text.getText(0, -1) == "world\nsecond line")

        rect = text.getCharacterExtents(0, pyatspi.DESKTOP_COORDS)
        check(rect[2] > 0 and rect[3] > 0, "character extents %r" % (rect,))
        at = text.getOffsetAtPoint(rect[0] + 1, rect[1] + rect[3] // 2, pyatspi.DESKTOP_COORDS)
        check(at == 0, "offset at the first character's point: %d" % at)
        bar = find(app, lambda n: n.getRole() == pyatspi.ROLE_PROGRESS_BAR)
        check(bar is not None and bar.name == "Progress", "the progress bar and its name")
        value = bar.queryValue()
        check((value.currentValue, value.minimumValue, value.maximumValue) == (0, 0, 100),
              "the bar's value %r" % ((value.currentValue, value.minimumValue, value.maximumValue),))
        menu = find(app, lambda n: n.getRole() == pyatspi.ROLE_MENU_ITEM and n.name == "File")
        check(menu is not None, "the File menu")
        print("ok: text, caret, selection, insertion and deletion through AT-SPI")
        return 0


if __name__ == "__main__":
    sys.exit(main())
