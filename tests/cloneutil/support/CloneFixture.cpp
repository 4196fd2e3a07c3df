/*
 * Builds the clone test's world and drives its dialog. The constructor lays out the folders and
 * the vexlo file, makes the installation folder current and shows the dialog. browseTo, typeName
 * and create then work the dialog's controls by their ids, each setting up answers for the windows
 * a click brings up before clicking. The static helpers give the expected launcher text and a
 * sorted listing to compare results against.
 */
#include "tests/cloneutil/support/CloneFixture.h"

#include "tests/qtsupport/ModalScript.h"

#include <QAbstractButton>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>

// A umask of 022 makes the modes of files made here predictable (a requested 0666 becomes 0644);
// the old mask is kept for the destructor.
CloneFixture::CloneFixture() : m_umask(::umask(022)) {
    std::filesystem::create_directories(desktop);
    std::filesystem::create_directories(place);
    makeFile(install / "vexlo", "#!/bin/sh\n");
    std::filesystem::current_path(install);
    dialog.show();
}

CloneFixture::~CloneFixture() {
    ::umask(m_umask);
}

void CloneFixture::browseTo(const std::filesystem::path &folder) {
    QAbstractButton *browse = buttonOf(&dialog, QStringLiteral("1000"));
    // A failed ASSERT here only returns from this helper; the calling test goes on.
    ASSERT_NE(browse, nullptr);
    // The answers exist before the click, so they are in place while the click brings up the
    // chooser; any other window fails.
    ModalScript answers({chooseFolder(QString::fromStdString(folder.string()))}, kStrict);
    browse->click();
}

void CloneFixture::typeName(const QString &name) {
    auto *edit = controlOf<QLineEdit>(&dialog, QStringLiteral("1002"));
    ASSERT_NE(edit, nullptr);
    edit->clear();
    QTest::keyClicks(edit, name);
}

QStringList CloneFixture::create() {
    QAbstractButton *createButton = buttonOf(&dialog, QStringLiteral("1"));
    // A missing Create button gives an empty list rather than a failure here.
    if (!createButton) return {};
    ModalScript answers({press("OK"), press("OK")}, kStrict);
    createButton->click();
    return answers.texts();
}

std::string CloneFixture::launcherText(const std::filesystem::path &install,
                                       const std::filesystem::path &folder, int number,
                                       const std::string &name) {
    const std::string n = std::to_string(number);
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Version=1.0\n"
           "Name=Vexlo" +
           n + " (" + name +
           ")\n"
           "Comment=Vexlo, Email Filter Clone\n"
           "Icon=vexlo\n"
           "Exec=\"" +
           (install / "vexlo").string() +
           "\"\n"
           "Path=" +
           folder.string() +
           "\n"
           "Terminal=false\n";
}

std::vector<std::string> CloneFixture::tree(const std::filesystem::path &top) {
    std::vector<std::string> found;
    std::error_code error;
    // With the error_code form, a missing top gives an empty list instead of throwing.
    for (const auto &entry : std::filesystem::recursive_directory_iterator(top, error))
        found.push_back(std::filesystem::relative(entry.path(), top).string());
    std::sort(found.begin(), found.end());
    return found;
}

void makeFile(const std::filesystem::path &path, const std::string &text) {
    std::filesystem::create_directories(path.parent_path());
    TempWorkDir::writeFile(path, text);
}

unsigned modeOf(const std::filesystem::path &path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return 0;
    // Drops the file-type bits but keeps permission, setuid, setgid and sticky bits: a regular
    // file at 0100644 gives 0644, and a failed stat gives 0.
    return info.st_mode & 07777;
}
