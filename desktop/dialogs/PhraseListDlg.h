#pragma once
// The editors of the white list and the black list. Each shows its list's rules as rows
// (phrase, field, case), lets the user add, replace and delete rows, and on a confirmed OK
// makes the rows the list's rules, which saves the list's file; the proxy matches the new
// rules from then on. The two editors differ only in template, control ids, title and list.

#include "platform/ProcessObject.h"

#include <QDialog>

#include <string>

class CPhraseList;
class QComboBox;
class QLineEdit;
class QTreeWidget;

/// What sets one editor apart from the other.
struct PhraseListTemplate {
    int templateId;
    const char *title;
    int fieldComboId;
    int caseComboId;
    int listViewId;
    /// The list's name in what the editor says ("White List").
    const char *listName;
};

class CPhraseListDlg : public QDialog {
    Q_OBJECT
public:
    /// The phrase edit is read up to this many characters; a longer phrase keeps kPhraseLimit.
    static constexpr int kReadLimit = 89, kPhraseLimit = 80;

    /// Fills the rows from the list's file and runs the editor. Returns 0 however it closes.
    int exec() override;

    /// Appends a row with the phrase edit's text and the two combos' choices.
    void OnAdd();
    /// Replaces the first selected row, after asking.
    void OnEdit();
    /// Deletes the first selected row, after asking.
    void OnDelete();
    /// A click on `row` of the list shows it in the phrase edit and the combos.
    void OnClickList(int row);
    /// With changes, asks whether to update the list and then writes it; closes unless No,
    /// or unless the rows are more than a list holds or the file could not be written, which
    /// it says (the rows stay, for another try).
    void OnOKButton();
    /// With changes, asks whether to drop them; closes unless No.
    void OnCancelButton();

    /// True once a row has been added, replaced or deleted since the editor opened.
    bool changed() const { return m_bChanged; }

public Q_SLOTS:
    /// OK and the Enter key.
    void accept() override;
    /// Cancel, Escape and the close box.
    void reject() override;

protected:
    CPhraseListDlg(const PhraseListTemplate &layout, ProcessObject<CPhraseList> &list,
                   QWidget *parent);

private:
    void OnInitDialog();
    /// The first selected row in row order; -1 when none is selected.
    int firstSelectedRow() const;
    /// The phrase as Add and Edit take it (bytes); empty when there is nothing to take.
    std::string readPhrase() const;
    QString fieldText() const;
    QString caseText() const;
    bool ask(const QString &question);
    void warn(const QString &text);

    ProcessObject<CPhraseList> &m_phraseList;
    const char *m_listName;
    QLineEdit *m_phrase;
    QComboBox *m_field;
    QComboBox *m_case;
    QTreeWidget *m_list;
    bool m_bChanged = false;
};

/// The white list's editor (template 142): phrases of wanted mail.
class CWhiteListDlg final : public CPhraseListDlg {
    Q_OBJECT
public:
    explicit CWhiteListDlg(QWidget *parent = nullptr);
};

/// The black list's editor (template 144): phrases of spam.
class CBlackListDlg final : public CPhraseListDlg {
    Q_OBJECT
public:
    explicit CBlackListDlg(QWidget *parent = nullptr);
};
