#pragma once
// The program's one window: choose where the clone goes and what its folder is called, then
// make the folder, its "backup" sub-folder and three launchers of Vexlo.

#include <QDialog>
#include <QIcon>
#include <QMessageBox>

#include <string>

class QContextMenuEvent;
class QLineEdit;

class CVXUtilityDlg : public QDialog {
    Q_OBJECT
public:
    explicit CVXUtilityDlg(QWidget *parent = nullptr);

    /// The command of the about box, as the window menu sends it.
    static constexpr unsigned IDM_ABOUTBOX = 0x0010;
    /// Characters read from the path and from the folder-name edit.
    static constexpr int kPathChars = 299;
    static constexpr int kFolderNameChars = 29;

    void OnSysCommand(unsigned nID);
    void OnBrowse();
    void OnCreateClone();
    void OnHelpButton();

    /// Shows the folder chooser. Puts the chosen folder into `buffer` and returns 1, or returns
    /// 0 when nothing was chosen, the choice is no folder or its path has `size` characters or
    /// more (a shortened path would name another folder).
    int BrowseForFolder(QString &buffer, int size);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    /// Makes the clone in m_newFolderPath, step by step; the first step that fails says so and
    /// ends it, keeping what the steps before made. Returns true when all went through.
    bool CreateClone();
    /// Writes one launcher of `target` at `linkPath`. Returns true when it was written.
    bool CreateShortcut(const std::string &target, const std::string &linkPath,
                        const std::string &workingFolder, const std::string &description,
                        const std::string &title);
    /// Shows `text` in a box with an OK button; returns false, for the failing steps.
    bool tell(const QString &text, QMessageBox::Icon icon = QMessageBox::Warning);

    std::string m_newFolderPath;
    std::string m_newFolderName;
    QLineEdit *m_pathEdit = nullptr;       // 1001
    QLineEdit *m_folderNameEdit = nullptr; // 1002
    QIcon m_hIcon;
};
