#include "desktop/dialogs/QtModalDialogs.h"

#include "desktop/dialogs/AutoFilterBuilder.h"
#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/support/GuiThread.h"

#include "rating/FilterBuilder.h"

#include <algorithm>
#include <memory>

CQtModalDialogs::CQtModalDialogs() {
    theModalDialogs = this;
}

CQtModalDialogs::~CQtModalDialogs() {
    detachUiPort(this);
}

int CQtModalDialogs::runModal(QDialog &dialog) {
    m_open.emplace_back(&dialog);
    const int result = dialog.exec();
    std::erase_if(m_open, [&](const QPointer<QDialog> &open) { return open == &dialog || !open; });
    return result;
}

void CQtModalDialogs::showTimedBox(const std::string &text) {
    if (m_closing) return;
    callOnGuiThread(this, [this, message = QString::fromStdString(text)] {
        if (m_closing) return;
        CTimedBox box(nullptr, m_timedBoxDelay);
        box.setMessage(message);
        runModal(box);
    });
}

int CQtModalDialogs::askNewLocalPort(int currentPort) {
    if (m_closing) return 0;
    return callOnGuiThread(this, [this, currentPort] {
        if (m_closing) return 0;
        CPortConflict dialog;
        dialog.setPort(currentPort);
        runModal(dialog);
        return static_cast<int>(dialog.newPort());
    });
}

void CQtModalDialogs::runFilterBuilder() {
    if (m_closing) return;
    std::unique_ptr<CAutoFilterBuilder> dialog;
    callOnGuiThread(this, [&] {
        if (m_closing) return;
        dialog = std::make_unique<CAutoFilterBuilder>(nullptr, m_builderFirstTick);
        m_builder = dialog.get();
        runModal(*dialog);
        dialog->endRun();
    });
    if (!dialog) return;
    // The dialog ends before its worker only when the application quits: the build stops at
    // its next check point, and the store is not let go before the worker has ended.
    if (buildRunning) stopBuild = true;
    dialog->waitForWorker();
    const std::string failure = dialog->failure();
    // Deleted on its own thread, without waiting for it.
    dialog.release()->deleteLater();
    if (!failure.empty()) showTimedBox(failure);
}

void CQtModalDialogs::shutdown() {
    m_closing = true;
    for (const auto &open : m_open)
        if (open && open.data() != m_builder.data()) open->reject();
    if (m_builder) stopBuild = true;
}
