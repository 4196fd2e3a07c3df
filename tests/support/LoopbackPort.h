#pragma once

#include <cstdint>

/// Returns a TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
std::uint16_t freeLoopbackPort();
