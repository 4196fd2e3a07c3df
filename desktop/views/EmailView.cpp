#include "desktop/views/EmailView.h"

#include "desktop/support/TextBytes.h"

#include <QTextDocument>

namespace {

CEmailView *theEmailView = nullptr;

} // namespace

CEmailView::CEmailView(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Not read-only: what is typed here is never read back, and the next email replaces it.
    // A click gives it the focus, so that the text can be selected and copied.
    setFocusPolicy(Qt::StrongFocus);
    theEmailView = this;
}

CEmailView::~CEmailView() {
    if (theEmailView == this) theEmailView = nullptr;
}

CEmailView *CEmailView::instance() {
    return theEmailView;
}

void CEmailView::setEmailText(const std::string &text) {
    // Emptying an empty pane (every reload of the list does) changes nothing to draw.
    if (text.empty() && document()->isEmpty()) return;
    setPlainText(textFromBytes(text));
}
