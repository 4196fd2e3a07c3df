#pragma once
// What the shell tests share: the script that answers the modal windows as they come up (one
// helper for both programs' tests), and the shared flags put back between tests.

#include "tests/qtsupport/ModalScript.h"

/// Puts every flag the threads share back to its state at program start.
void resetSharedFlags();
