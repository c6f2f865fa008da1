#pragma once

#include <functional>

// Runs `work` on a thread of its own and returns once it is done, for a
// command that must complete inside its handler but would keep the window
// from answering for too long. Meanwhile the calling thread goes on handling
// everything but the user's input: the windows repaint, follow resizes and
// answer the window manager, timers fire. Keys, clicks, wheel turns and
// close requests wait in the platform's queue and reach the program in the
// order they came once control is back in an event loop, so nothing typed is
// lost or reordered; drops are refused meanwhile. A busy cursor shows
// throughout. `work` must touch no widget. An exception it throws is thrown
// again here.
void RunHoldingInput(const std::function<void()> &work);

// Calls `step` on the calling thread until it answers true, handling
// everything but the user's input between two calls as RunHoldingInput()
// does: for work on widgets too long for one go of the event loop, cut into
// steps that each take a few milliseconds.
void RunStepsHoldingInput(const std::function<bool()> &step);

// The same as RunHoldingInput(), but everything is handled meanwhile, the user's input and the
// commands it gives included, as during a transform's run: for work whose
// caller can tell afterwards whether what it read has changed.
void RunInBackground(const std::function<void()> &work);
