/*
 * Swaps processExit for a handler that prints the exit code and aborts the test program.
 */
#include "tests/support/ProcessExitGuard.h"

#include "platform/ProcessExit.h"

#include <cstdio>
#include <cstdlib>

void failOnProcessExit() {
    processExit = [](int code) {
        std::fprintf(stderr, "the process was ended with code %d outside a death test\n", code);
        std::abort();
    };
}
