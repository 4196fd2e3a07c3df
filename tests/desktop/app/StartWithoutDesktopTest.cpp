// The program started where there is no display to show it on: one line, exit status 1.

#include "tests/support/TempWorkDir.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <ostream>

namespace {

// Each case names its instance and lists variables that are added to the child's environment after
// every display variable has been removed.
struct DisplayCase {
    const char *name;
    std::vector<std::pair<const char *, const char *>> environment;
};

// Lets googletest print a case by its name instead of by its bytes.
void PrintTo(const DisplayCase &c, std::ostream *os) {
    *os << c.name;
}

class StartWithoutDesktop : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(StartWithoutDesktop, SaysSoInOneLineAndEndsWith1) {
    TempWorkDir dir;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The three variables are removed so the child inherits no display from the machine running
    // the tests. Only the case's own pairs are then put back.
    for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    for (const auto &[name, value] : GetParam().environment)
        environment.insert(QString::fromLatin1(name), QString::fromLatin1(value));
    QProcess vexlo;
    vexlo.setProcessEnvironment(environment);
    vexlo.setWorkingDirectory(QString::fromStdString(dir.path().string()));
    // Merged channels let the single readAll compare standard output and error together, so any
    // extra line on either fails the test.
    vexlo.setProcessChannelMode(QProcess::MergedChannels);
    vexlo.start(QStringLiteral(VEXLO_PROGRAM), {});
    // Waits at most twice waitLimit()'s count as milliseconds, so a child that hangs on a missing
    // display fails the test instead of blocking it.
    ASSERT_TRUE(vexlo.waitForFinished(static_cast<int>(2 * waitLimit().count())));
    EXPECT_EQ(vexlo.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vexlo.exitCode(), 1);
    EXPECT_EQ(vexlo.readAll().toStdString(),
              "Vexlo needs a graphical desktop: no display could be opened.\n");
    // The working folder is fresh, so the absence of TestThis.txt shows that the start stopped
    // before it wrote that file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "TestThis.txt")) << "nothing started";
}

INSTANTIATE_TEST_SUITE_P(
    Program, StartWithoutDesktop,
    ::testing::Values(DisplayCase{"no_display_at_all", {}},
                      // A display that is named but not there, and a platform asked for by name.
                      DisplayCase{"display_not_there", {{"DISPLAY", ":1999"}}},
                      DisplayCase{"platform_without_its_display", {{"QT_QPA_PLATFORM", "xcb"}}}),
    [](const auto &info) { return std::string(info.param.name); });

} // namespace
