#include "tests/support/WaitLimit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

namespace {

/// The factor of VEXLO_TEST_TIME_SCALE: 1 when it is unset or no whole number of at least 1.
int timeScale() {
    const char *text = std::getenv("VEXLO_TEST_TIME_SCALE");
    if (!text) return 1;
    int value = 0;
    const char *end = text + std::strlen(text);
    const auto [stop, error] = std::from_chars(text, end, value);
    return error == std::errc{} && stop == end && value >= 1 ? value : 1;
}

} // namespace

std::chrono::milliseconds waitLimit() {
    static const int scale = timeScale();
    return std::chrono::seconds(20) * scale;
}
