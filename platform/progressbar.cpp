#include "platform/progressbar.h"

#include <algorithm>

TProgressBar::TProgressBar(QWidget *parent) : QProgressBar(parent)
{
    setTextVisible(false);
}

void TProgressBar::SetPosition(int position)
{
    // QProgressBar ignores a value outside its range; the platform's bar
    // clamps it.
    setValue(std::clamp(position, minimum(), std::max(minimum(), maximum())));
}

void TProgressBar::StepIt()
{
    const int next = value() + step_;
    // Past the end the bar wraps to its start.
    SetPosition(next > maximum() ? minimum() + (next - maximum()) : next);
}
