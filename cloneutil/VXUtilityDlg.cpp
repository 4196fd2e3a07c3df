/*
 * Runs the clone window. Browse fills the read-only path edit through BrowseForFolder, and Create
 * joins that path with the typed folder name into m_newFolderPath and calls CreateClone.
 * CreateClone works step by step: it finds vexlo, makes the folder and its backup sub-folder,
 * reads HOME and the current directory, and picks a free VexloN name from the autostart folder. It
 * then writes the same launcher three times through CreateShortcut, which builds the text with
 * desktopEntryText and writes it with writeLauncherFile. Every message goes through tell, which
 * waits until it is dismissed.
 */
#include "cloneutil/VXUtilityDlg.h"

#include "cloneutil/AboutDlg.h"
#include "cloneutil/CloneIcon.h"
#include "cloneutil/DesktopEntry.h"
#include "cloneutil/HelpDlg.h"
#include "qtsupport/DialogUnits.h"

#include "platform/Files.h"

#include <QContextMenuEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace {

// Places a plain-text label at its template rectangle, then widens it to its size hint when the
// text needs more room, but never past the dialog's right edge. Example: a label at x 20 in a
// 420-wide dialog, with a hint of 450, gets a width of 400.
QLabel *staticText(const QString &text, QWidget *dialog, int x, int y, int width, int height) {
    auto *label = new QLabel(text, dialog);
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeInDialogUnits(label, x, y, width, height);
    // A font wider than the one the template was drawn for would cut the text: the line runs
    // on to the right, within the dialog.
    const int room = dialog->width() - label->x();
    if (label->width() < label->sizeHint().width())
        label->resize(std::min(label->sizeHint().width(), room), label->height());
    return label;
}

QPushButton *button(const QString &text, const char *id, QWidget *dialog, int x, int y) {
    auto *pushButton = new QPushButton(text, dialog);
    pushButton->setObjectName(QLatin1String(id));
    placeInDialogUnits(pushButton, x, y, 50, 14);
    return pushButton;
}

// Gives the path's bytes for the system calls, in the encoding Qt uses for file names.
std::string nativePath(const QString &path) {
    return QFile::encodeName(path).toStdString();
}

/// The user's desktop folder as the desktop finds it: XDG_DESKTOP_DIR of the user's
/// user-dirs.dirs, else ~/Desktop.
std::string desktopFolder() {
    return nativePath(QStandardPaths::writableLocation(QStandardPaths::DesktopLocation));
}

} // namespace

CVXUtilityDlg::CVXUtilityDlg(QWidget *parent) : QDialog(parent), m_hIcon(cloneIcon()) {
    setWindowTitle(QStringLiteral("VXUtility -- Create A Vexlo Clone"));
    // The program's main window, on the task bar, with a caption, a window menu and a close box.
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    setWindowIcon(m_hIcon);
    sizeInDialogUnits(this, 280, 122);

    staticText(QStringLiteral("Click \"Browse\" to Enter Path for New Folder:"), this, 13, 12, 148,
               12);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("1001"));
    m_pathEdit->setReadOnly(true);
    m_pathEdit->setFocusPolicy(Qt::ClickFocus);
    // Grey as a read-only edit, so nobody tries to type the path.
    QPalette readOnly = m_pathEdit->palette();
    readOnly.setColor(QPalette::Base, readOnly.color(QPalette::Window));
    m_pathEdit->setPalette(readOnly);
    placeInDialogUnits(m_pathEdit, 13, 28, 172, 14);
    QPushButton *browse = button(QStringLiteral("Browse"), "1000", this, 191, 28);

    staticText(QStringLiteral("Enter A Folder Name To Create:"), this, 13, 55, 109, 12);
    m_folderNameEdit = new QLineEdit(this);
    m_folderNameEdit->setObjectName(QStringLiteral("1002"));
    // The edit takes at most 29 characters, the same count OnCreateClone reads, so left() there
    // never cuts what was typed here.
    m_folderNameEdit->setMaxLength(kFolderNameChars);
    placeInDialogUnits(m_folderNameEdit, 13, 70, 90, 14);

    staticText(QStringLiteral("Create Clone:"), this, 134, 56, 50, 12);
    QPushButton *create = button(QStringLiteral("Create"), "1", this, 134, 71);
    create->setDefault(true);
    QPushButton *help = button(QStringLiteral("Help"), "1004", this, 222, 81);
    QPushButton *exit = button(QStringLiteral("Exit"), "2", this, 222, 102);

    connect(browse, &QPushButton::clicked, this, &CVXUtilityDlg::OnBrowse);
    connect(create, &QPushButton::clicked, this, &CVXUtilityDlg::OnCreateClone);
    connect(help, &QPushButton::clicked, this, &CVXUtilityDlg::OnHelpButton);
    // Exit rejects the dialog, which ends its modal loop.
    connect(exit, &QPushButton::clicked, this, &QDialog::reject);
    browse->setFocus();
}

void CVXUtilityDlg::contextMenuEvent(QContextMenuEvent *event) {
    // The window manager's menu takes no items of ours: the about box is offered here.
    QMenu menu(this);
    menu.addAction(QStringLiteral("&About VXUtility..."), this,
                   [this] { OnSysCommand(IDM_ABOUTBOX); });
    menu.exec(event->globalPos());
}

void CVXUtilityDlg::OnSysCommand(unsigned nID) {
    // Only the low four bits are ignored: 0x0010 and 0x0011 both open the about box, while 0x0020
    // does nothing.
    if ((nID & 0xFFF0) != IDM_ABOUTBOX) return;
    CAboutDlg about(this);
    about.exec();
}

void CVXUtilityDlg::OnHelpButton() {
    CHelpDlg help;
    help.exec();
}

void CVXUtilityDlg::OnBrowse() {
    QString path;
    // Passing kPathChars + 1 lets BrowseForFolder accept paths of up to 299 characters, exactly
    // what OnCreateClone reads back, so a chosen path is never cut.
    if (BrowseForFolder(path, kPathChars + 1) == 1) m_pathEdit->setText(path);
}

int CVXUtilityDlg::BrowseForFolder(QString &buffer, int size) {
    // Qt's own chooser: it always shows the line in which a path can be typed.
    QFileDialog chooser(nullptr, QStringLiteral("Select a folder:"), QDir::homePath());
    chooser.setOption(QFileDialog::DontUseNativeDialog);
    chooser.setOption(QFileDialog::ShowDirsOnly);
    chooser.setFileMode(QFileDialog::Directory);
    chooser.setLabelText(QFileDialog::Accept, QStringLiteral("OK"));
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return 0;
    const QFileInfo chosen(chooser.selectedFiles().constFirst());
    if (!chosen.isDir()) return 0;
    // cleanPath removes a trailing slash and '.' parts, so "/home/u/" becomes "/home/u", while the
    // root stays "/".
    const QString path = QDir::cleanPath(chosen.absoluteFilePath());
    if (path.size() > size - 1) return 0;
    buffer = path;
    return 1;
}

void CVXUtilityDlg::OnCreateClone() {
    const QString path = m_pathEdit->text().left(kPathChars);
    const QString name = m_folderNameEdit->text().left(kFolderNameChars);
    if (path.isEmpty() || name.isEmpty()) {
        tell(QStringLiteral("Must enter both a path and a new folder name"));
        return;
    }
    m_newFolderName = nativePath(name);
    m_newFolderPath = nativePath(path);
    // The path is not empty here. Only the root, or a path ending in a slash, already has one:
    // "/home/u" and "Mail2" give "/home/u/Mail2", and "/" gives "/Mail2".
    if (m_newFolderPath.back() != '/') m_newFolderPath += '/';
    m_newFolderPath += m_newFolderName;
    // File managers watch the desktop folder: a new launcher shows without a redraw.
    CreateClone();
}

bool CVXUtilityDlg::CreateClone() {
    // Looks for the bare name "vexlo" before anything is made; the launchers run currentDirectory
    // + "/vexlo".
    if (!findFile("vexlo"))
        return tell(QStringLiteral(
            "Can't find \"vexlo\"\nVXUtility must be in same directory as \"vexlo\""));
    if (!createDirectory(m_newFolderPath)) return tell(QStringLiteral("Can't Create New Folder"));
    if (!createDirectory(m_newFolderPath + "/backup"))
        return tell(QStringLiteral("Can't Create Backup Folder"));

    const char *homeValue = std::getenv("HOME");
    if (!homeValue || !*homeValue)
        return tell(QStringLiteral("Can't Find \"Home Path\".  Can't create short cut link."));
    const std::string home = homeValue;
    std::error_code error;
    const std::string currentDirectory = std::filesystem::current_path(error).native();
    if (error || currentDirectory.empty())
        return tell(QStringLiteral("Can't get current directory"));

    // Only the autostart folder numbers the clones.
    const std::string startup = home + "/.config/autostart";
    std::string stem;
    // Takes the first free number. With Vexlo1.desktop and Vexlo2.desktop in autostart, the stem
    // is Vexlo3. The loop stops at the first gap, so with only Vexlo2 present it picks Vexlo1.
    for (int n = 1;; ++n) {
        stem = "Vexlo" + std::to_string(n);
        if (!findFile(startup + "/" + stem + ".desktop")) break;
    }
    const std::string linkName = "/" + stem + ".desktop";
    const std::string target = currentDirectory + "/vexlo";
    const std::string description = "Vexlo, Email Filter Clone";
    // Example: stem Vexlo3 and folder Mail2 give the title "Vexlo3 (Mail2)", which is shown under
    // the icon.
    const std::string title = stem + " (" + m_newFolderName + ")";

    // Launchers are written in this order: the new folder, the desktop, then autostart. Only
    // autostart was searched for a free name, so writeLauncherFile replaces a launcher of the same
    // name in the first two.
    if (!CreateShortcut(target, m_newFolderPath + linkName, m_newFolderPath, description, title))
        return tell(QStringLiteral("Unable to creat shortcut in working directory"));
    // Both folders are often missing on a new account: they are made the user's alone, as the
    // desktop makes its own.
    const std::string desktop = desktopFolder();
    if (!createDirectories(desktop) ||
        !CreateShortcut(target, desktop + linkName, m_newFolderPath, description, title))
        return tell(QStringLiteral("Unable to creat shortcut on Desktop"));
    if (!createDirectories(startup) ||
        !CreateShortcut(target, startup + linkName, m_newFolderPath, description, title))
        return tell(QStringLiteral("Unable to creat shortcut in startup"));

    tell(QStringLiteral("Successfully Created Clone of Vexlo!\nDeskTop Link is named: ") +
             QString::fromStdString(linkName.substr(1)),
         QMessageBox::Information);
    return true;
}

bool CVXUtilityDlg::CreateShortcut(const std::string &target, const std::string &linkPath,
                                   const std::string &workingFolder, const std::string &description,
                                   const std::string &title) {
    // The braced values fill LauncherEntry in field order: name, comment, program, working folder.
    const auto text = desktopEntryText({title, description, target, workingFolder});
    // A value that cannot be escaped means no file is written, and the call counts as a failure.
    return text && writeLauncherFile(linkPath, *text);
}

bool CVXUtilityDlg::tell(const QString &text, QMessageBox::Icon icon) {
    QMessageBox box(icon, QStringLiteral("VXUtility"), text, QMessageBox::Ok, this);
    box.exec();
    // exec waits until OK is pressed, so a step returns only after the user has read its message.
    return false;
}
