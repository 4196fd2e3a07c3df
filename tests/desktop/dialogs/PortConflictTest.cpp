// The port-conflict dialog shown by itself: where its first focus goes.

#include "desktop/dialogs/PortConflict.h"

#include <QPlainTextEdit>

#include <gtest/gtest.h>

namespace {

TEST(PortConflict, FirstFocusIsTheFirstTabStopTheMessage) {
    CPortConflict dialog;
    dialog.setPort(1070);
    dialog.show();
    auto *message = dialog.findChild<QPlainTextEdit *>(QStringLiteral("1035"));
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(dialog.focusWidget(), message);
    EXPECT_TRUE(message->isReadOnly());
}

} // namespace
