#pragma once

#include "platform/classes.h"
#include "platform/handler.h"

#include <QAction>
#include <QKeySequence>
#include <QMenuBar>

// Menus of the form library, as a Qt Designer form makes them: the main menu
// is the window's menu bar, an item is its action (a submenu's item is the
// submenu's menuAction()), a separator is an action marked as one.
using TMainMenu = QMenuBar;
using TMenuItem = QAction;

// A shortcut as the platform the windows were designed for encodes it: the
// virtual-key code, plus 0x2000 with Shift, 0x4000 with Ctrl, 0x8000 with Alt.
using TShortCut = int;

inline constexpr TShortCut scShift = 0x2000;
inline constexpr TShortCut scCtrl = 0x4000;
inline constexpr TShortCut scAlt = 0x8000;

// The value of a key sequence's first key; 0 for none or for a key the
// encoding has no code for.
TShortCut ShortCutOf(const QKeySequence &keys);
// The key sequence of a value; empty for 0 or an unknown code.
QKeySequence KeySequenceOf(TShortCut shortCut);

inline TShortCut ShortCut(const TMenuItem *item)
{
    return ShortCutOf(item->shortcut());
}

// Makes a held key choose the item once: its autoRepeat is turned off, and
// the repeats Qt misses are caught too. Qt tells a repeat by looking for the
// repeated press among the X events it has already read; when the program is
// busy the press comes in a later read and passes for a new one. The X
// server gives a repeat's release and press the same time stamp, which
// tells them apart whenever they arrive.
void IgnoreKeyRepeats(TMenuItem *item);

// Calls `handler` with the item as its sender whenever the item is chosen.
template <class Receiver>
void OnClick(TMenuItem *item, Receiver *receiver, void (Receiver::*handler)(TObject *sender))
{
    QObject::connect(item, &QAction::triggered, receiver,
                     [receiver, handler, item] { CallHandler([&] { (receiver->*handler)(item); }); });
}
