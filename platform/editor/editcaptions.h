#pragma once

#include <QCoreApplication>
#include <QString>

namespace halvex {

// The captions of the editing commands, the same wherever they are offered
// (the window's Edit menu shows these texts, the editor's context menu takes
// them from here).
struct EditCaptions
{
    Q_DECLARE_TR_FUNCTIONS(EditCaptions)
public:
    static QString undo() { return tr("&Undo"); }
    static QString redo() { return tr("&Redo"); }
    static QString cut() { return tr("C&ut"); }
    static QString copy() { return tr("&Copy"); }
    static QString paste() { return tr("&Paste"); }
    static QString deleteSelection() { return tr("Delete"); }
    static QString selectAll() { return tr("Select &All"); }
};

} // namespace halvex
