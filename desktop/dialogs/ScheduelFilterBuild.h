#pragma once
// The "Bayes Auto-Filter Build Panel": the weekdays and the time of day of the scheduled
// filter builds, a build request, the Bayes switch and the accuracy of the last build. The
// main frame runs it modally while it holds storeSemaphore; OK saves the schedule to
// "timeData.bin", the switch acts at once.

#include "rating/FilterSchedule.h"

#include <QDialog>
#include <QString>

#include <array>

class CSpinButtonCtrl;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

class CScheduelFilterBuild final : public QDialog {
    Q_OBJECT
public:
    explicit CScheduelFilterBuild(QWidget *parent = nullptr);

    /// Button 1044: flips the build request, shown as "OFF" or "ON - Builds on Exit".
    void OnBuildNow();
    /// Button 1057: switches the Bayes filter and the saved state byte at once; without a
    /// model it says "Must Create a Filter First".
    void OnFilterOn();
    /// OK: sets the build request when asked for, then saves and closes (result 0) unless
    /// the hour or the minute is refused.
    void OnOKButton();
    /// Takes the day boxes, the hour (1..12), the minute (0..60) and AM/PM into the panel's
    /// bytes and writes them. Returns false, writing nothing, when a number is refused.
    bool saveSchedule();

    /// The accuracy text as the panel composes it, its line breaks CR LF.
    const QString &accuracyText() const { return m_sAccuracy; }

public Q_SLOTS:
    /// Cancel, Escape and the close box: closes with IDCANCEL, the schedule unsaved.
    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void OnInitDialog();
    void showFilterState();

    std::array<QCheckBox *, 7> m_days{}; ///< Monday first
    QLineEdit *m_hour;
    CSpinButtonCtrl *m_hourSpin;
    QLineEdit *m_minute;
    CSpinButtonCtrl *m_minuteSpin;
    QComboBox *m_amPm;
    QPushButton *m_buildNowButton;
    QLineEdit *m_buildNowState;
    QPushButton *m_filterOn;
    QPlainTextEdit *m_accuracy;

    CFilterSchedule::ScheduleBytes m_schedule{};
    bool m_bBuildNow = false;
    QString m_sAccuracy;
};
