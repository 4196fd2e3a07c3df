#pragma once
// What a filter build needs of a progress bar, nothing more. The caller owns the bar; the
// build may report from any thread.

class ProgressControl {
public:
    virtual ~ProgressControl() = default;
    /// PBM_SETRANGE32: the bar runs from `low` to `high`.
    virtual void setRange32(int low, int high) = 0;
    /// PBM_SETPOS.
    virtual void setPos(int pos) = 0;
};
