#include "tests/support/WaitLimit.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

int testTimeScale() {
    static const int scale = [] {
        const char *text = std::getenv("VEXLO_TEST_TIME_SCALE");
        if (!text) return 1;
        int value = 0;
        const char *end = text + std::strlen(text);
        const auto [stop, error] = std::from_chars(text, end, value);
        return error == std::errc{} && stop == end && value >= 1 ? value : 1;
    }();
    return scale;
}

std::chrono::milliseconds scaled(std::chrono::milliseconds limit) {
    return limit * testTimeScale();
}

std::chrono::milliseconds waitLimit() {
    return scaled(std::chrono::seconds(20));
}
