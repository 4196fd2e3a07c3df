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
    /// The height the pane's row needs to show the form's rows whole: 40 dialog units (65
    /// pixels at the 13-pixel-high dialog font), more with a larger font or scale.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void placeControls();
    void applyLabelFont();

    QLabel *m_fromLabel;
    QLabel *m_toLabel;
    QLabel *m_subjectLabel;
    QLineEdit *m_from;
    QLineEdit *m_to;
    QLineEdit *m_subject;
};
