#pragma once
// What the benchmarks share besides the corpus: the peak memory figure and a progress bar
// that shows nothing.

#include "rating/ProgressControl.h"

#include <sys/resource.h>

namespace bench {

/// The peak resident size of the process so far, in kB.
inline long peakResidentKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

class NullProgress final : public ProgressControl {
public:
    void setRange32(int, int) override {}
    void setPos(int) override {}
};

} // namespace bench
