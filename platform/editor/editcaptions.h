#pragma once

#include <QCoreApplication>
#include <QString>

namespace halvex {

// The captions of the editor's context menu. Cut, Copy, Paste and Select All
// are the window's Edit menu's, letters included; Undo, Redo and Delete take
// letters none of those has, so that every item of the menu has its own.
struct EditCaptions
{
    Q_DECLARE_TR_FUNCTIONS(EditCaptions)
public:
    static QString undo() { return tr("U&ndo"); }
    static QString redo() { return tr("&Redo"); }
    static QString cut() { return tr("C&ut"); }
    static QString copy() { return tr("&Copy"); }
    static QString paste() { return tr("&Paste"); }
    static QString deleteSelection() { return tr("&Delete"); }
    static QString selectAll() { return tr("Select &All"); }
};

} // namespace halvex
