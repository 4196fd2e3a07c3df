#include "store/UiPorts.h"

namespace {

class NullHeadersView final : public HeadersViewPort {
public:
    void addHeaderRow(const HeaderRow &) override {}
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

void showTimedBox(const std::string &text) {
    theModalDialogs->showTimedBox(text);
}
