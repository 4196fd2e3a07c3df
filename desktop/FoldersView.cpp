/*
 * Wraps a tree list that fills the widget without margins, and registers the view in theView,
 * which instance() returns, and in theFoldersView. Its handlers have empty bodies.
 */
#include "desktop/FoldersView.h"

#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

CFoldersView *theView = nullptr;

// Where theFoldersView leads once the view is gone: the logic's pointer is never null.
class GoneFoldersView final : public FoldersViewPort {
public:
    void updateFolderCounts() override {}
};
GoneFoldersView goneFoldersView;

} // namespace

CFoldersView::CFoldersView(QWidget *parent) : QWidget(parent), m_list(new QTreeWidget(this)) {
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_list);
    theView = this;
    theFoldersView = this;
}

CFoldersView::~CFoldersView() {
    if (theView == this) theView = nullptr;
    // Each pointer is cleared only while it still names this view, so a newer view's registration
    // is kept.
    if (theFoldersView == this) theFoldersView = nullptr;
}

CFoldersView *CFoldersView::instance() {
    return theView;
}

void CFoldersView::OnInitialUpdate() {
}

void CFoldersView::updateFolderCounts() {
}

void CFoldersView::OnClick(int) {
}
