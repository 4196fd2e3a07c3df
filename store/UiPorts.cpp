/*
 * Provides do-nothing ports and the four global pointers that start out at them, so logic code can
 * call through theHeadersView and the others before any interface exists. resetUiPorts points all
 * four back at these defaults. Each detachUiPort overload does that only for the one pointer still
 * aimed at the object going away. An owner can therefore detach in its destructor without undoing
 * a port installed after it.
 */
#include "store/UiPorts.h"

namespace {

class NullHeadersView final : public HeadersViewPort {
public:
    void addHeaderRow(const HeaderRow &) override {}
    // -1 is the "no folder on show" answer.
    int getFolderNumber() override { return -1; }
};

class NullFoldersView final : public FoldersViewPort {
public:
    void updateFolderCounts() override {}
};

class NullMainFrame final : public MainFramePort {
public:
    void setBayesStatus(bool) override {}
    void setDNSBLStatus(bool) override {}
    void postServerRefresh(int) override {}
};

class NullModalDialogs final : public ModalDialogsPort {
public:
    void showTimedBox(const std::string &) override {}
    // 0 is the answer of a dialog closed without OK.
    int askNewLocalPort(int) override { return 0; }
    void runFilterBuilder() override {}
};

NullHeadersView nullHeadersView;
NullFoldersView nullFoldersView;
NullMainFrame nullMainFrame;
NullModalDialogs nullModalDialogs;

} // namespace

HeadersViewPort *theHeadersView = &nullHeadersView;
FoldersViewPort *theFoldersView = &nullFoldersView;
MainFramePort *theMainFrame = &nullMainFrame;
ModalDialogsPort *theModalDialogs = &nullModalDialogs;

void resetUiPorts() {
    theHeadersView = &nullHeadersView;
    theFoldersView = &nullFoldersView;
    theMainFrame = &nullMainFrame;
    theModalDialogs = &nullModalDialogs;
}

void detachUiPort(const HeadersViewPort *gone) {
    if (theHeadersView == gone) theHeadersView = &nullHeadersView;
}

void detachUiPort(const FoldersViewPort *gone) {
    if (theFoldersView == gone) theFoldersView = &nullFoldersView;
}

void detachUiPort(const MainFramePort *gone) {
    if (theMainFrame == gone) theMainFrame = &nullMainFrame;
}

void detachUiPort(const ModalDialogsPort *gone) {
    if (theModalDialogs == gone) theModalDialogs = &nullModalDialogs;
}

void showTimedBox(const std::string &text) {
    theModalDialogs->showTimedBox(text);
}
