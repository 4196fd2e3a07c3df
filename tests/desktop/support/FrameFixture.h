#pragma once
// A fresh working folder with the program's process-wide objects and its store, the Qt side
// of the worker threads' windows, and the main frame built on demand: the world of a command.

#include "desktop/dialogs/QtModalDialogs.h"
#include "desktop/frame/MainFrm.h"
#include "tests/support/TempWorkDir.h"

#include <gtest/gtest.h>

#include <optional>

class FrameTest : public ::testing::Test {
protected:
    FrameTest();
    ~FrameTest() override;

    CMainFrame &buildFrame();
    /// Takes storeSemaphore, as a running filter build holds it; given back at the end.
    void holdStore();

    TempWorkDir dir;
    CQtModalDialogs dialogs;
    std::optional<CMainFrame> frame;
    bool storeHeld = false;
};
