#pragma once
// The text pane: the stored text of the email last clicked in the message list. It is not
// read-only, but what is typed there is never read back or saved.

#include <QTextEdit>

#include <string>

class CEmailView final : public QTextEdit {
    Q_OBJECT
public:
    explicit CEmailView(QWidget *parent = nullptr);
    ~CEmailView() override;

    /// The one text pane, or nullptr.
    static CEmailView *instance();

    /// Replaces the whole text of the pane.
    void setEmailText(const std::string &text);
};
