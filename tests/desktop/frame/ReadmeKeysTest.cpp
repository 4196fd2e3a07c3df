// The README's table of the message list's keys says what the program does: each row's key
// is a shortcut of the main frame, and the command beside it is the context menu's item of
// that key.

#include "desktop/views/HeadersView.h"
#include "tests/desktop/support/FrameFixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <map>

namespace {

/// The rows "| key | command |" of the README's key table.
std::map<QString, QString> readmeKeys() {
    QFile readme(QStringLiteral(VEXLO_README));
    EXPECT_TRUE(readme.open(QIODevice::ReadOnly)) << VEXLO_README;
    const QString text = QString::fromUtf8(readme.readAll());
    const qsizetype section = text.indexOf(QStringLiteral("\n## Teaching the filter\n"));
    EXPECT_GE(section, 0);
    const QString teaching =
        text.mid(section, text.indexOf(QStringLiteral("\n## "), section + 1) - section);
    std::map<QString, QString> keys;
    const QRegularExpression row(QStringLiteral(R"(^\| (F\d+|Del) \| ([^|]+?) \|$)"),
                                 QRegularExpression::MultilineOption);
    for (auto match = row.globalMatch(teaching); match.hasNext();) {
        const auto found = match.next();
        keys[found.captured(1)] = found.captured(2);
    }
    return keys;
}

class ReadmeKeys : public FrameTest {};

TEST_F(ReadmeKeys, AreTheShortcutsOfTheCommandsTheyName) {
    CMainFrame &f = buildFrame();
    // The context menu's items end in their key: "Move To Store &Good   F2".
    std::map<QString, QString> menuKeys;
    for (const QAction *item : CHeadersView::instance()->contextMenu()->actions()) {
        const QStringList words =
            item->text().remove(QLatin1Char('&')).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        menuKeys[words.last()] = words.mid(0, words.size() - 1).join(QLatin1Char(' '));
    }
    EXPECT_EQ(readmeKeys(), menuKeys);

    for (const auto &[key, command] : menuKeys) {
        SCOPED_TRACE(key.toStdString());
        int shortcuts = 0;
        for (const QAction *action : f.findChildren<QAction *>())
            shortcuts += action->shortcut() == QKeySequence::fromString(key);
        EXPECT_EQ(shortcuts, 1) << "one command of the frame has that key";
    }
}

} // namespace
