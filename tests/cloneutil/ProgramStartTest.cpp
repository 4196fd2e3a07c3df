// The utility started as a program: without a display it says so in one line and ends with 1;
// its version and description answer on the command line.

#include "tests/qtsupport/ModalScript.h"
#include "tests/support/TempWorkDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

namespace {

struct UtilityRun {
    int exitCode = -1;
    QString output;
};

/// Runs the utility with `arguments` where no display can be found.
UtilityRun runWithoutDisplay(const QStringList &arguments) {
    TempWorkDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    QProcess utility;
    utility.setProcessEnvironment(environment);
    utility.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    utility.setProcessChannelMode(QProcess::MergedChannels);
    utility.start(QStringLiteral(VXUTILITY_PROGRAM), arguments);
    EXPECT_TRUE(utility.waitForFinished(static_cast<int>(2 * waitLimit().count())));
    EXPECT_EQ(utility.exitStatus(), QProcess::NormalExit);
    return {utility.exitCode(), QString::fromLocal8Bit(utility.readAll())};
}

TEST(UtilityStart, WithoutADisplaySaysSoInOneLineAndEndsWith1) {
    const UtilityRun run = runWithoutDisplay({});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.output,
              QStringLiteral("VXUtility needs a graphical desktop: no display could be opened.\n"));
}

TEST(UtilityStart, VersionAndDescriptionAnswerWithoutADisplay) {
    const UtilityRun version = runWithoutDisplay({QStringLiteral("--version")});
    EXPECT_EQ(version.exitCode, 0);
    EXPECT_EQ(version.output, QStringLiteral("VXUtility 1.0.1.0\n"));

    const UtilityRun help = runWithoutDisplay({QStringLiteral("--help")});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_TRUE(help.output.contains(QStringLiteral("\nCreate A Vexlo Clone for Same Computer\n")))
        << help.output.toStdString();
}

} // namespace
