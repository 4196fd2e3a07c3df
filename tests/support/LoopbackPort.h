#pragma once

#include <cstdint>

/// Returns a TCP port on 127.0.0.1 that was free a moment ago (0 when none could be had).
std::uint16_t freeLoopbackPort();

/// Returns a TCP port from `low` to `high` on 127.0.0.1 that was free a moment ago, the highest
/// such (0 when none is).
std::uint16_t freeLoopbackPortBetween(std::uint16_t low, std::uint16_t high);

/// Returns a UDP port on 127.0.0.1 that nothing was bound to a moment ago (0 when none could be
/// had): a datagram sent there is refused.
std::uint16_t closedLoopbackUdpPort();
