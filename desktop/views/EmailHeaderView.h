#pragma once
// The header pane: From, To and Subject of the email last clicked in the message list,
// in read-only edits beside bold labels.

#include <QFrame>

#include <string>

class QLabel;
class QLineEdit;

class CEmailHeaderView final : public QFrame {
    Q_OBJECT
public:
    explicit CEmailHeaderView(QWidget *parent = nullptr);
    ~CEmailHeaderView() override;

    /// The one header pane, or nullptr.
    static CEmailHeaderView *instance();

    /// Sets edit 1017 to From, 1018 to To and 1019 to Subject.
    void setHeaderText(std::string from, std::string to, std::string subject);
    void OnInitialUpdate();

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeControls();

    QLabel *m_fromLabel;
    QLabel *m_toLabel;
    QLabel *m_subjectLabel;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QLineEdit *m_subject;
};
