#include "desktop/EmailView.h"

namespace {

CEmailView *theEmailView = nullptr;

} // namespace

CEmailView::CEmailView(QWidget *parent) : QTextEdit(parent) {
    setAcceptRichText(false);
    setLineWrapMode(QTextEdit::WidgetWidth);
    theEmailView = this;
}

CEmailView::~CEmailView() {
    if (theEmailView == this) theEmailView = nullptr;
}

CEmailView *CEmailView::instance() {
    return theEmailView;
}

void CEmailView::setEmailText(const std::string &text) {
    // The store keeps raw bytes: show them as UTF-8, or byte for byte when they are not.
    const QByteArray bytes =
        QByteArray::fromRawData(text.data(), static_cast<qsizetype>(text.size()));
    QString shown = QString::fromUtf8(bytes);
    if (shown.contains(QChar::ReplacementCharacter)) shown = QString::fromLatin1(bytes);
    setPlainText(shown);
}
