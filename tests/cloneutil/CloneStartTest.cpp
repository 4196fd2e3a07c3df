// A clone made by the utility starts: the real Vexlo, run as a desktop runs the launcher
// (the program of its Exec line in the folder of its Path line), creates its own store in the
// clone's folder. Folder names full of the characters that quoting must survive.

#include "tests/cloneutil/support/CloneFixture.h"

#include <QProcess>
#include <QProcessEnvironment>

#include <gtest/gtest.h>

#include <sstream>

namespace fs = std::filesystem;

namespace {

/// The value of a key of the launcher text, with the value escapes undone.
std::string desktopValue(const std::string &text, const std::string &key) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind(key + "=", 0) != 0) continue;
        std::string value;
        for (std::size_t i = key.size() + 1; i < line.size(); ++i) {
            if (line[i] != '\\' || i + 1 == line.size()) {
                value += line[i];
                continue;
            }
            const char escaped = line[++i];
            value += escaped == 's'   ? ' '
                     : escaped == 'n' ? '\n'
                     : escaped == 't' ? '\t'
                     : escaped == 'r' ? '\r'
                                      : escaped;
        }
        return value;
    }
    return {};
}

/// The one double-quoted argument of an Exec value, unquoted as the launcher rules say.
std::string execProgram(const std::string &exec) {
    EXPECT_TRUE(exec.size() >= 2 && exec.front() == '"' && exec.back() == '"') << exec;
    std::string program;
    for (std::size_t i = 1; i + 1 < exec.size(); ++i) {
        if (exec[i] == '\\' && i + 2 < exec.size())
            ++i;
        else if (exec[i] == '%' && exec[i + 1] == '%')
            ++i;
        program += exec[i];
    }
    return program;
}

} // namespace

class CloneStartTest : public ::testing::Test, public CloneFixture {};

TEST_F(CloneStartTest, VexloRunFromTheLauncherCreatesItsStoreInTheClone) {
    // The installation's folder and the clone's name carry a quote, a dollar sign, a
    // backquote, a percent sign, a backslash and blanks.
    const fs::path weirdInstall = root.path() / "my \"progs\" $HOME `x` 100% a\\b";
    fs::create_directories(weirdInstall);
    fs::create_symlink(VEXLO_PROGRAM, weirdInstall / "vexlo");
    fs::current_path(weirdInstall);
    const QString name = QStringLiteral("Mail \"2\" $USER `id` 5% \\");

    browseTo(place);
    typeName(name);
    ASSERT_EQ(create(), QStringList{QStringLiteral("Successfully Created Clone of Vexlo!\n"
                                                   "DeskTop Link is named: Vexlo1.desktop")});

    const fs::path clone = place / name.toStdString();
    const std::string launcher = TempWorkDir::readFile(desktop / "Vexlo1.desktop");
    const std::string program = execProgram(desktopValue(launcher, "Exec"));
    const std::string folder = desktopValue(launcher, "Path");
    EXPECT_EQ(program, (weirdInstall / "vexlo").string());
    EXPECT_EQ(folder, clone.string());
    EXPECT_EQ(desktopValue(launcher, "Name"), "Vexlo1 (" + name.toStdString() + ")");

    QProcess vexlo;
    vexlo.setProgram(QString::fromStdString(program));
    vexlo.setWorkingDirectory(QString::fromStdString(folder));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    vexlo.setProcessEnvironment(environment);
    vexlo.start();
    ASSERT_TRUE(vexlo.waitForStarted(static_cast<int>(waitLimit().count())))
        << vexlo.errorString().toStdString();

    // At a fresh start it creates its store, then shows its agreement and lives on.
    const bool storeMade = waitHandlingEvents(
        [&] { return fs::exists(clone / "TWIndex.twd") || vexlo.state() == QProcess::NotRunning; },
        2 * waitLimit());
    EXPECT_TRUE(storeMade && fs::exists(clone / "TWIndex.twd"))
        << "exit code " << vexlo.exitCode() << ": " << vexlo.readAllStandardError().toStdString();
    EXPECT_EQ(vexlo.state(), QProcess::Running);
    EXPECT_FALSE(fs::exists(weirdInstall / "TWIndex.twd"));

    vexlo.terminate();
    if (!vexlo.waitForFinished(static_cast<int>(waitLimit().count()))) {
        vexlo.kill();
        vexlo.waitForFinished(5'000);
        ADD_FAILURE() << "vexlo did not end on SIGTERM";
    }
}
