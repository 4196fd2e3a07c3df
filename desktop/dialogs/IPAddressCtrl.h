#pragma once
// An IPv4 address control: four fields of 0 to 255 separated by dots. Typing a dot or a
// third digit moves to the next field (a dot typed right after a third digit's move stays
// there), a digit typed into a 0 that the control shows replaces it, Backspace in an empty
// field moves back, and a value above 255 becomes 255 when the field is left.

#include <QWidget>

#include <array>
#include <cstdint>

class QFrame;
class QKeyEvent;
class QLineEdit;

class CIPAddressCtrl final : public QWidget {
    Q_OBJECT
public:
    explicit CIPAddressCtrl(QWidget *parent = nullptr);
    ~CIPAddressCtrl() override;

    /// Shows the four bytes, first field first.
    void setAddress(const std::array<std::uint8_t, 4> &address);
    /// Reads the four fields into `address` (a blank field reads 0). Returns the number of
    /// fields that are not blank.
    int getAddress(std::array<std::uint8_t, 4> &address) const;
    void clearAddress();
    bool isBlank() const;
    /// Returns the edit of field 0..3 (for tests and focus).
    QLineEdit *field(int i) const { return m_fields[static_cast<std::size_t>(i)]; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void onTextEdited(int i);
    void clampField(int i);
    bool handleKey(int i, const QKeyEvent &key);

    QFrame *m_frame = nullptr;
    std::array<QLineEdit *, 4> m_fields{};
    /// The field that a third digit moved the typing to, until the next key, click or focus
    /// change in it; -1 when there is none.
    int m_movedTo = -1;
    /// Which fields still show what setAddress put there, untouched by the user's typing.
    std::array<bool, 4> m_shown{};
};
