#include "fuzz/support/FuzzTarget.h"

#include "tests/support/TempWorkDir.h"

#include <cstdio>
#include <cstdlib>

void fuzzCheck(bool holds, const char *what) {
    if (holds) return;
    std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

void enterFuzzWorkDir() {
    // Built on the first call and removed by the static destructors at exit.
    static const TempWorkDir dir(false);
}
