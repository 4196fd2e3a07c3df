#include "platform/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

void (*processExit)(int code) = std::_Exit;

void endProcess(int code) {
    // The callers end the process from deep inside a step: nothing may be torn down under
    // them. Every file of the program is written whole at once, so the system's clean-up is
    // enough.
    std::fflush(nullptr);
    processExit(code);
    std::_Exit(code);
}
