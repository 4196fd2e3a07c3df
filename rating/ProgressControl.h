#pragma once
// What a filter build needs of its dialog's controls, nothing more: a progress bar and two
// texts. The caller owns the controls; the build may report from any thread, also while it
// holds bayesLock, so no call may wait for the thread that shows them.

#include <string_view>

class ProgressControl {
public:
    virtual ~ProgressControl() = default;
    /// PBM_SETRANGE32: the bar runs from `low` to `high`.
    virtual void setRange32(int low, int high) = 0;
    /// PBM_SETPOS.
    virtual void setPos(int pos) = 0;
};

/// A text the build writes (the status and the pass text of its dialog).
class TextControl {
public:
    virtual ~TextControl() = default;
    /// WM_SETTEXT: the control shows `text`.
    virtual void setWindowText(std::string_view text) = 0;
};
