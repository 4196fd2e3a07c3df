#pragma once
// A clone made in a world of its own: a temporary HOME with its desktop folder, an
// installation folder holding a "vexlo" as the current directory, and a place for the new
// folders; the utility's dialog shown offscreen. Qt's own settings (the folder chooser's
// history) go to "qt-config" beside them. HOME, XDG_CONFIG_HOME, the current directory and
// the umask are put back afterwards.

#include "cloneutil/VXUtilityDlg.h"
#include "tests/qtsupport/ModalScript.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TempWorkDir.h"

#include <QStringList>

#include <filesystem>
#include <string>
#include <sys/types.h>

/// The utility's tests answer every window they expect: any other fails the test and closes.
inline constexpr auto kStrict = ModalScript::Unexpected::FailAndClose;

class CloneFixture {
public:
    CloneFixture();
    ~CloneFixture();
    CloneFixture(const CloneFixture &) = delete;
    CloneFixture &operator=(const CloneFixture &) = delete;

    /// Presses Browse and chooses `folder` by typing it into the chooser.
    void browseTo(const std::filesystem::path &folder);
    /// Types the folder name into edit 1002 (as keys, so the edit's limit holds).
    void typeName(const QString &name);
    /// Presses Create, answering each box with OK. Returns the texts the boxes showed.
    QStringList create();

    /// The launcher text the utility writes for a clone of `install`'s vexlo in
    /// `folder`, titled "Vexlo<n> (<name>)" (no character in them needs escaping).
    static std::string launcherText(const std::filesystem::path &install,
                                    const std::filesystem::path &folder, int number,
                                    const std::string &name);

    /// Every file and folder below `top`, as paths relative to it, sorted.
    static std::vector<std::string> tree(const std::filesystem::path &top);

    TempWorkDir root{false};
    const std::filesystem::path home = root.path() / "home";
    const std::filesystem::path desktop = home / "Desktop";
    const std::filesystem::path autostart = home / ".config/autostart";
    const std::filesystem::path install = root.path() / "install";
    const std::filesystem::path place = root.path() / "place";
    CVXUtilityDlg dialog;

private:
    ScopedEnvironment m_homeVariable{"HOME", home.c_str()};
    ScopedEnvironment m_configVariable{"XDG_CONFIG_HOME", (root.path() / "qt-config").c_str()};
    mode_t m_umask;
};

/// Makes the file at `path` with `text`, creating its folders.
void makeFile(const std::filesystem::path &path, const std::string &text = {});

/// Mode bits of a file (permissions only).
unsigned modeOf(const std::filesystem::path &path);
