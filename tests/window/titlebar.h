#pragma once

#include <QString>
#include <QWidget>

namespace guitest {

// What a window manager reads as a top-level window's title, asked of the X
// server on a connection of our own: _NET_WM_NAME (UTF-8, the one window
// managers show) and the older WM_NAME. Empty strings for a property that is
// not set.
struct TitleBar
{
    QString netWmName;
    QString wmName;
};

TitleBar titleBar(const QWidget *window);

} // namespace guitest
