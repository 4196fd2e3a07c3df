#include "desktop/dialogs/AutoFilterBuilder.h"

#include "desktop/dialogs/DialogResults.h"
#include "desktop/dialogs/MessageBox.h"
#include "desktop/support/GuiThread.h"
#include "qtsupport/DialogUnits.h"
#include "rating/FilterBuilder.h"
#include "store/Error.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimerEvent>

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

/// What the worker wrote since the GUI thread last looked: the latest value of each
/// control. The first write after a pick-up posts the next one.
class CAutoFilterBuilder::Mailbox {
public:
    struct Shown {
        std::optional<std::pair<int, int>> range;
        std::optional<int> pos;
        std::optional<std::string> status;
        std::optional<std::string> pass;
    };

    explicit Mailbox(CAutoFilterBuilder &dialog) : m_dialog(dialog) {}

    /// Any thread; never waits for the GUI thread.
    template <typename Change> void write(Change change) {
        bool post = false;
        {
            const std::lock_guard lock(m_mutex);
            change(m_shown);
            post = !m_posted;
            m_posted = true;
        }
        if (post) postToGuiThread(&m_dialog, [dialog = &m_dialog] { dialog->pickUp(); });
    }
    Shown take() {
        const std::lock_guard lock(m_mutex);
        m_posted = false;
        return std::exchange(m_shown, Shown{});
    }

    class Bar final : public ProgressControl {
    public:
        explicit Bar(Mailbox &mailbox) : m_mailbox(mailbox) {}
        void setRange32(int low, int high) override {
            m_mailbox.write([=](Shown &shown) { shown.range = {low, high}; });
        }
        void setPos(int pos) override {
            m_mailbox.write([=](Shown &shown) { shown.pos = pos; });
        }

    private:
        Mailbox &m_mailbox;
    };

    class Text final : public TextControl {
    public:
        Text(Mailbox &mailbox, std::optional<std::string> Shown::*field)
            : m_mailbox(mailbox), m_field(field) {}
        void setWindowText(std::string_view text) override {
            m_mailbox.write([&](Shown &shown) { shown.*m_field = std::string(text); });
        }

    private:
        Mailbox &m_mailbox;
        std::optional<std::string> Shown::*m_field;
    };

    Bar bar{*this};
    Text status{*this, &Shown::status};
    Text pass{*this, &Shown::pass};

private:
    CAutoFilterBuilder &m_dialog;
    std::mutex m_mutex;
    Shown m_shown;
    bool m_posted = false;
};

CAutoFilterBuilder::CAutoFilterBuilder(QWidget *parent, std::chrono::milliseconds firstTick)
    : QDialog(parent), m_status(new QLineEdit(this)), m_progress(new QProgressBar(this)),
      m_pass(new QLineEdit(this)), m_firstTick(firstTick),
      m_mailbox(std::make_unique<Mailbox>(*this)) {
    setObjectName(QStringLiteral("165"));
    setWindowTitle(QStringLiteral("Auto-Filter Builder"));
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowCloseButtonHint);
    sizeInDialogUnits(this, 186, 62);
    // At the template's place, not centred.
    move(0, 0);

    m_progress->setObjectName(QStringLiteral("1042"));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    placeInDialogUnits(m_progress, 7, 7, 172, 10);

    m_pass->setObjectName(QStringLiteral("1043"));
    m_pass->setReadOnly(true);
    placeInDialogUnits(m_pass, 7, 22, 101, 13);

    m_status->setObjectName(QStringLiteral("1020"));
    m_status->setReadOnly(true);
    placeInDialogUnits(m_status, 7, 42, 102, 13);

    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("2"));
    placeInDialogUnits(cancel, 129, 40, 50, 14);
    connect(cancel, &QPushButton::clicked, this, &CAutoFilterBuilder::reject);
}

CAutoFilterBuilder::~CAutoFilterBuilder() {
    if (m_worker.running()) stopBuild = true;
    m_worker.join();
}

void CAutoFilterBuilder::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (!event->spontaneous() && !m_buildStarted && m_nTimer == 0) OnInitDialog();
}

void CAutoFilterBuilder::OnInitDialog() {
    m_status->setText(QStringLiteral("Hello World"));
    m_buildStarted = false;
    stopBuild = false;
    buildRunning = true;
    m_nTimer = startTimer(m_firstTick);
}

void CAutoFilterBuilder::timerEvent(QTimerEvent *event) {
    if (event->timerId() == m_nTimer)
        OnTimer();
    else
        QDialog::timerEvent(event);
}

void CAutoFilterBuilder::OnTimer() {
    if (m_buildStarted) return;
    m_buildStarted = true;
    // The bar has no step of its own: the build sets every position.
    m_progress->setValue(0);
    killTimer(m_nTimer);
    m_nTimer = 0;
    m_args = {&m_mailbox->bar, &m_mailbox->status, &m_mailbox->pass};
    m_worker = ThreadHandle([this] { buildThreadProc(m_args); });
}

unsigned CAutoFilterBuilder::buildThreadProc(BuildThreadArgs &args) {
    runCatchingAll(
        "CAutoFilterBuilder::buildThreadProc()",
        [&args] {
            args.progress->setRange32(1, 100);
            filterBuilder->build(*args.progress, *args.status, *args.pass);
        },
        // Logged by now; whoever ran the dialog shows it once the dialog has closed.
        [this](const CError &error) { m_failure = error.what(); });
    buildRunning = false;
    postToGuiThread(this, [this] { close(); });
    return 0;
}

void CAutoFilterBuilder::pickUp() {
    const Mailbox::Shown shown = m_mailbox->take();
    const int pos = shown.pos.value_or(m_progress->value());
    if (shown.range) m_progress->setRange(shown.range->first, shown.range->second);
    // As a progress bar does, a position outside the range goes to its nearest end.
    m_progress->setValue(std::clamp(pos, m_progress->minimum(), m_progress->maximum()));
    if (shown.status) m_status->setText(QString::fromStdString(*shown.status));
    if (shown.pass) m_pass->setText(QString::fromStdString(*shown.pass));
}

void CAutoFilterBuilder::reject() {
    OnCancel();
}

void CAutoFilterBuilder::OnCancel() {
    if (m_asking) return; // the question below is still open; its end decides
    if (!buildRunning) {
        endAfterBuild();
        return;
    }
    m_asking = true;
    // The box has no Cancel: Escape and its close box mean the harmless Yes, never the No
    // that stops the build.
    const auto answer =
        afxMessageBox(QStringLiteral("Do you want to build the filter now?"), QMessageBox::Question,
                      QMessageBox::Yes | QMessageBox::No, this, QMessageBox::Yes);
    m_asking = false;
    if (answer == QMessageBox::No) stopBuild = true;
    // The build may have ended while the question was open: the dialog closes after it.
    if (!buildRunning) endAfterBuild();
}

void CAutoFilterBuilder::endAfterBuild() {
    // The worker's last writes came before its end; the pick-up it posted may still be queued.
    pickUp();
    done(IDCANCEL);
}

void CAutoFilterBuilder::endRun() {
    if (m_nTimer != 0) killTimer(m_nTimer);
    m_nTimer = 0;
}

void CAutoFilterBuilder::waitForWorker() {
    m_worker.join();
    buildRunning = false;
}
