/*
 * Builds and runs the panel that schedules automatic filter builds and switches the Bayes filter
 * on or off. On the first non-spontaneous show, OnInitDialog loads the saved state byte into
 * bayesFilter, reads the schedule file into m_schedule and fills the controls from it; entries 0
 * to 6 are the day boxes, 7 the hour, 8 the minute and 9 the AM/PM choice. The Filter ON button
 * takes effect and is saved at each click, whichever button later closes the panel. The days, the
 * time and Build Now are applied only by OK through saveSchedule. OK closes with 0, and Cancel,
 * Escape and the close box close with IDCANCEL.
 */
#include "desktop/dialogs/ScheduelFilterBuild.h"

#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/dialogs/SpinButtonCtrl.h"
#include "platform/Ascii.h"
#include "qtsupport/DialogUnits.h"
#include "rating/BayesFilter.h"
#include "store/Database.h"
#include "store/Error.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>

#include <cstdio>
#include <optional>

namespace {

// Monday first: box i gets id 1045 + i and is written to m_schedule[i] by saveSchedule, while
// OnInitDialog checks it from slot (i + 1) % 7, so Sunday's box reads slot 0.
constexpr std::array<const char *, 7> kDayNames = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};

constexpr char kCantBeBuilt[] =
    "Filter Can't Be Built:\r\nYou must supply 10 or more emails to\r\n the folders \"Store "
    "Good\" and \"Store Bad\" each.";

QString composeAccuracy(float accuracy, std::int32_t emailCount) {
    if (emailCount == -1) return QString::fromLatin1(kCantBeBuilt);
    char text[96];
    std::snprintf(text, sizeof text, "Filter's Accuracy:\r\n %.2f%% for %d emails.",
                  static_cast<double>(accuracy * 100.0f), emailCount);
    return QString::fromLatin1(text);
}

// Sets the id as the control's object name and returns the control for chaining.
template <typename Control> Control *named(Control *control, int id) {
    control->setObjectName(QString::number(id));
    return control;
}

} // namespace

CScheduelFilterBuild::CScheduelFilterBuild(QWidget *parent) : QDialog(parent) {
    setObjectName(QStringLiteral("166"));
    setWindowTitle(QStringLiteral("Bayes Auto-Filter Build Panel"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 201, 215);

    // The frames first, so that the controls lie above them.
    const auto frame = [this](const char *title, int x, int y, int width, int height) {
        auto *box = new QGroupBox(QString::fromLatin1(title), this);
        placeInDialogUnits(box, x, y, width, height);
    };
    frame("Schedule Filter Builds", 7, 4, 187, 104);
    frame("Select Day(s)", 14, 16, 76, 86);
    frame("Time of Day", 97, 16, 90, 86);
    frame("Build Now", 7, 112, 90, 46);
    frame("Filter State", 104, 112, 90, 46);

    // Checkbox ids run from 1045 to 1051, one row every 10 dialog units starting at y 27.
    for (std::size_t i = 0; i < m_days.size(); ++i) {
        m_days[i] = named(new QCheckBox(QString::fromLatin1(kDayNames[i]), this),
                          1045 + static_cast<int>(i));
        placeInDialogUnits(m_days[i], 22, 27 + 10 * static_cast<int>(i), 62, 10);
    }

    const auto label = [this](const char *text, int y) {
        placeInDialogUnits(new QLabel(QString::fromLatin1(text), this), 104, y + 2, 32, 8);
    };
    label("Hour:", 30);
    m_hour = named(new QLineEdit(this), 1020);
    placeInDialogUnits(m_hour, 138, 30, 30, 13);
    m_hourSpin = named(new CSpinButtonCtrl(this), 1052);
    placeInDialogUnits(m_hourSpin, 168, 30, 11, 13);
    m_hourSpin->setBuddy(m_hour);

    label("Minute:", 51);
    m_minute = named(new QLineEdit(this), 1054);
    placeInDialogUnits(m_minute, 138, 51, 30, 13);
    m_minuteSpin = named(new CSpinButtonCtrl(this), 1053);
    placeInDialogUnits(m_minuteSpin, 168, 51, 11, 13);
    m_minuteSpin->setBuddy(m_minute);

    label("AM/PM:", 72);
    m_amPm = named(new QComboBox(this), 1055);
    // With NoInsert, typed text never becomes an item, so the text saveSchedule looks up may match
    // no item.
    m_amPm->setEditable(true);
    m_amPm->setInsertPolicy(QComboBox::NoInsert);
    m_amPm->addItems({QStringLiteral("AM"), QStringLiteral("PM")});
    placeInDialogUnits(m_amPm, 138, 72, 41, 14);

    m_buildNowButton = named(new QPushButton(QStringLiteral("Build Now"), this), 1044);
    // Build Now, Filter ON and Cancel are not auto-default, so Enter keeps going to OK even while
    // one of them has focus.
    m_buildNowButton->setAutoDefault(false);
    placeInDialogUnits(m_buildNowButton, 14, 124, 76, 14);
    m_buildNowState = named(new QLineEdit(this), 1058);
    m_buildNowState->setReadOnly(true);
    m_buildNowState->setAlignment(Qt::AlignCenter);
    placeInDialogUnits(m_buildNowState, 14, 141, 76, 12);

    m_filterOn = named(new QPushButton(QStringLiteral("Filter ON"), this), 1057);
    m_filterOn->setAutoDefault(false);
    placeInDialogUnits(m_filterOn, 111, 132, 76, 14);

    m_accuracy = named(new QPlainTextEdit(this), 1056);
    m_accuracy->setReadOnly(true);
    m_accuracy->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    placeInDialogUnits(m_accuracy, 7, 163, 187, 30);

    auto *ok = named(new QPushButton(QStringLiteral("OK"), this), IDOK);
    ok->setDefault(true);
    placeInDialogUnits(ok, 90, 197, 50, 14);
    auto *cancel = named(new QPushButton(QStringLiteral("Cancel"), this), IDCANCEL);
    cancel->setAutoDefault(false);
    placeInDialogUnits(cancel, 144, 197, 50, 14);

    connect(m_buildNowButton, &QPushButton::clicked, this, &CScheduelFilterBuild::OnBuildNow);
    connect(m_filterOn, &QPushButton::clicked, this, &CScheduelFilterBuild::OnFilterOn);
    connect(ok, &QPushButton::clicked, this, &CScheduelFilterBuild::OnOKButton);
    connect(cancel, &QPushButton::clicked, this, &CScheduelFilterBuild::reject);
}

void CScheduelFilterBuild::reject() {
    // Closes with IDCANCEL without touching the schedule; any Filter ON change made during this
    // run has already been saved.
    done(IDCANCEL);
}

void CScheduelFilterBuild::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system and skip the reload, so unsaved edits survive
    // a restore from minimized.
    if (!event->spontaneous()) OnInitDialog();
}

void CScheduelFilterBuild::OnInitDialog() {
    // The panel starts from the saved switch.
    try {
        std::uint8_t state = 0;
        theDatabase->getTarnwickState(state);
        bayesFilter->setEnabled((state & STATE_BAYES) != 0, true);
    } catch (const CError &error) {
        showErrorBox(error.what());
    }
    showFilterState();

    // When the file cannot be read, the time defaults to 12:00 AM. The day boxes are still set
    // from the schedule's slots below.
    if (filterSchedule->readFile(m_schedule)) {
        m_hour->setText(QString::number(m_schedule[7]));
        m_minute->setText(QString::number(m_schedule[8]));
        m_amPm->setCurrentIndex(m_schedule[9] == 1 ? 1 : 0);
    } else {
        m_hour->setText(QStringLiteral("12"));
        m_minute->setText(QStringLiteral("0"));
        m_amPm->setCurrentIndex(0);
    }
    // The boxes follow the slots in force: Monday's box from Monday's slot (day 1), ...
    for (std::size_t i = 0; i < m_days.size(); ++i)
        m_days[i]->setChecked(filterSchedule->slot(static_cast<int>((i + 1) % 7)) != -1);

    m_sAccuracy = composeAccuracy(filterSchedule->accuracy, filterSchedule->emailCount);
    m_accuracy->setPlainText(m_sAccuracy);

    // The spin ranges match the limits that saveSchedule checks.
    m_hourSpin->setRange(1, 12);
    m_minuteSpin->setRange(0, 60);
    // Build Now starts OFF on every open, so a build request never carries over from an earlier
    // run.
    m_bBuildNow = false;
    m_buildNowState->setText(QStringLiteral("OFF"));
}

void CScheduelFilterBuild::showFilterState() {
    m_filterOn->setText(bayesFilter->isEnabled() ? QStringLiteral("Filter ON")
                                                 : QStringLiteral("Filter OFF"));
}

void CScheduelFilterBuild::OnBuildNow() {
    // Each click flips the request; it only reaches filterSchedule when OK is pressed.
    m_bBuildNow = !m_bBuildNow;
    m_buildNowState->setText(m_bBuildNow ? QStringLiteral("ON - Builds on Exit")
                                         : QStringLiteral("OFF"));
}

// Turning the filter on needs a loaded model; turning it off is always allowed. The button shows
// the new state before the save is tried.
void CScheduelFilterBuild::OnFilterOn() {
    const bool on = !bayesFilter->isEnabled();
    if (on && !bayesFilter->isModelLoaded()) {
        afxMessageBox(QStringLiteral("Must Create a Filter First"), QMessageBox::NoIcon,
                      QMessageBox::Ok, this);
        return;
    }
    bayesFilter->setEnabled(on, true);
    showFilterState();
    try {
        std::uint8_t state = 0;
        theDatabase->getTarnwickState(state);
        // Read, modify, write: only the STATE_BAYES bit changes, and the byte's other bits keep
        // their saved values.
        state = on ? state | STATE_BAYES : state & ~STATE_BAYES;
        theDatabase->setTarnwickState(state);
    } catch (const CError &error) {
        // The switch holds for this run; the saved state keeps its old value.
        showErrorBox(error.what());
    }
}

void CScheduelFilterBuild::OnOKButton() {
    // The request stands even when the check below refuses the OK.
    if (m_bBuildNow) filterSchedule->buildNow = 1;
    // The panel stays open when saveSchedule refuses the hour or minute.
    if (saveSchedule()) done(0);
}

bool CScheduelFilterBuild::saveSchedule() {
    // The days are copied into m_schedule before the checks, so a refused OK leaves them there
    // while the file stays as it was.
    for (std::size_t i = 0; i < m_days.size(); ++i)
        m_schedule[i] = m_days[i]->isChecked() ? 1 : 0;
    const auto refuse = [this](const char *text) {
        afxMessageBox(QString::fromLatin1(text), QMessageBox::NoIcon, QMessageBox::Ok, this);
        return false;
    };
    // Text that scanDecimal cannot read gives no value and is refused like an out-of-range one.
    const std::optional<int> hour = scanDecimal(m_hour->text().toStdString());
    if (!hour || *hour < 1 || *hour > 12)
        return refuse("Must Enter integer between 1 and 12 for hour");
    m_schedule[7] = static_cast<std::uint8_t>(*hour);
    const std::optional<int> minute = scanDecimal(m_minute->text().toStdString());
    if (!minute || *minute < 0 || *minute > 60)
        return refuse("Must Enter integer between 0 and 60 for minute");
    m_schedule[8] = static_cast<std::uint8_t>(*minute);
    // The selected item; a typed text that names none is no selection, which counts as AM.
    const int selected = m_amPm->findText(m_amPm->currentText(), Qt::MatchExactly);
    m_schedule[9] = static_cast<std::uint8_t>(selected);
    // For hour "7", minute "30" and PM, the entries become 7, 30 and 1 before the write. A failed
    // write is reported, yet the method still returns true and the panel closes.
    if (!filterSchedule->writeFile(m_schedule))
        afxMessageBox(QStringLiteral("The schedule was not saved: \"timeData.bin\" cannot be "
                                     "written."),
                      QMessageBox::Warning, QMessageBox::Ok, this);
    return true;
}
