#include "desktop/views/EmailView.h"

#include "desktop/support/TextBytes.h"

namespace {

CEmailView *theEmailView = nullptr;

} // namespace

CEmailView::CEmailView(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // Read-only but selectable with the mouse and the keys; a click gives it the focus, so
    // that Ctrl+C copies from it.
    setReadOnly(true);
    setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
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
    setPlainText(textFromBytes(text));
}
