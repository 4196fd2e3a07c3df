#pragma once
// The "DNSBL Panel": switches each of the two DNS block lists on or off. Every change is
// stored in the state byte at once and applied to the DNS client's switches (and the
// "DNSBL ON"/"DNSBL OFF" pane), so closing the panel in any way undoes nothing.

#include <QDialog>

class QComboBox;

class CBayesPanel final : public QDialog {
    Q_OBJECT
public:
    explicit CBayesPanel(QWidget *parent = nullptr);

    /// Shows the stored switches and runs the panel. Returns 0 after "Close", IDCANCEL after
    /// Escape or the close box.
    int exec() override;

    /// Combo 1038 changed: bit STATE_DNSBL1 of the state byte read afresh, stored, applied.
    void OnSelChangeZone1();
    /// Combo 1039 changed: the same for bit STATE_DNSBL2.
    void OnSelChangeZone2();
    /// "Close": ends the panel with 0.
    void OnCloseButton();

public Q_SLOTS:
    /// Escape and the close box: the panel ends with IDCANCEL.
    void reject() override;

private:
    void OnInitDialog();
    /// Sets or clears `bit` of the stored state byte after the user chose `index` in `combo`;
    /// a store failure is shown, changes nothing and puts the combo back.
    void storeSwitch(QComboBox *combo, int &shownIndex, unsigned bit);
    /// Selects an item without it counting as the user's change.
    static void showIndex(QComboBox *combo, int index);

    QComboBox *m_zone1;
    QComboBox *m_zone2;
    /// What each combo showed before the user's last choice.
    int m_zone1Shown = -1;
    int m_zone2Shown = -1;
};
