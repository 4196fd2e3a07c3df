#pragma once
// A progress bar that records what a filter build sends it. Header only: it needs the
// rating library's interface, which the test support does not link.

#include "rating/ProgressControl.h"

#include <utility>
#include <vector>

class RecordingProgress final : public ProgressControl {
public:
    void setRange32(int low, int high) override { ranges.emplace_back(low, high); }
    void setPos(int pos) override { positions.push_back(pos); }

    std::vector<std::pair<int, int>> ranges;
    std::vector<int> positions;
};
