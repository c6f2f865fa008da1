#pragma once

#include <QMargins>

#include <optional>

class QWidget;

// The frame the window manager will put around a top-level window that is
// not on the screen yet, as it answers _NET_REQUEST_FRAME_EXTENTS: asked
// once the window's type, size limits and owner are set. Nothing when the
// display is not X11, no window manager answers such requests (a plain X
// server) or none answers in time.
std::optional<QMargins> FrameBeforeMapping(QWidget *window);
