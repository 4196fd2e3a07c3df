#pragma once
// The interface's turn on the store: storeSemaphore tried for 1 ms, given back on every way
// out of the scope that took it.

#include "platform/Sync.h"
#include "proxy/SharedState.h"

#include <chrono>

class StoreTurn : public SemaphoreHold {
public:
    StoreTurn() : SemaphoreHold(storeSemaphore, std::chrono::milliseconds(1)) {}
};
