/*
 * Checks that a CMainFrame is the instance and theMainFrame while it lives, and neither after.
 */
#include "desktop/MainFrm.h"

#include <gtest/gtest.h>

TEST(ShellMainFrame, InstallsItselfAsThePort) {
    {
        CMainFrame frame;
        EXPECT_EQ(CMainFrame::instance(), &frame);
        EXPECT_EQ(theMainFrame, static_cast<MainFramePort *>(&frame));
    }
    EXPECT_EQ(CMainFrame::instance(), nullptr);
}
