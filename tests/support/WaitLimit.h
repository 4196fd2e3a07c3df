#pragma once
// How long the tests wait for what is to come. A wait on a condition ends as soon as the
// condition holds, so its limit costs nothing when the test passes and only decides how late
// a failing one reports: the limits are generous, so that a busy machine or a slow sanitizer
// build fails nothing. VEXLO_TEST_TIME_SCALE, a whole factor of at least 1, stretches them for
// a machine slower still.

#include <chrono>

/// The limit of a wait for something that is to come soon: 20 s, times VEXLO_TEST_TIME_SCALE
/// (ctest's limit of 120 s for a whole test stays).
std::chrono::milliseconds waitLimit();
