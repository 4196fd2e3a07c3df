#include "desktop/dialogs/QtModalDialogs.h"

#include "desktop/dialogs/PortConflict.h"
#include "desktop/dialogs/TimedBox.h"
#include "desktop/support/GuiThread.h"

#include <algorithm>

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
}

void CQtModalDialogs::shutdown() {
    m_closing = true;
    for (const auto &open : m_open)
        if (open) open->reject();
}
