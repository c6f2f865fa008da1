#pragma once

#include <QProgressBar>

// The progress bar of the form library. Position is the bar's value; Step is
// what StepIt adds.
class TProgressBar : public QProgressBar
{
    Q_OBJECT
    Q_PROPERTY(int step READ Step WRITE SetStep)
public:
    explicit TProgressBar(QWidget *parent = nullptr);

    int Min() const { return minimum(); }
    void SetMin(int value) { setMinimum(value); }
    int Max() const { return maximum(); }
    void SetMax(int value) { setMaximum(value); }
    int Position() const { return value(); }
    void SetPosition(int position);
    int Step() const { return step_; }
    void SetStep(int step) { step_ = step; }
    void StepIt();

private:
    int step_ = 10;
};
