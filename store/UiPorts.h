#pragma once
// The few places where the logic calls the interface. The logic reaches the interface only
// through these ports; the desktop installs Qt implementations, tests install recorders, and
// until someone installs one each pointer leads to a port that does nothing.

#include <string>

/// One row of the message list, its six texts in column order.
struct HeaderRow {
    std::string from;
    std::string subject;
    std::string dateTime;
    std::string to;
    std::string index;
    std::string delTime;
};

/// What the logic needs of the message list.
class HeadersViewPort {
public:
    virtual ~HeadersViewPort() = default;
    /// Adds one row at the top of the list. May be called from any thread and never waits for
    /// the interface thread or its locks: from another thread the row goes in at the
    /// interface's next turn, in the order of the calls.
    virtual void addHeaderRow(const HeaderRow &row) = 0;
    /// The list's own folder number (ViewFolder) of the folder on show; -1 when none.
    virtual int getFolderNumber() = 0;
};

/// What the logic needs of the folder list.
class FoldersViewPort {
public:
    virtual ~FoldersViewPort() = default;
    /// Rewrites the six counts. May be called from any thread and never waits for the interface
    /// thread: from another thread the counts are taken and written at the interface's next
    /// turn.
    virtual void updateFolderCounts() = 0;
};

/// What the logic needs of the main frame.
class MainFramePort {
public:
    virtual ~MainFramePort() = default;
    virtual void setBayesStatus(bool on) = 0;
    virtual void setDNSBLStatus(bool on) = 0;
    /// Posts WM_SERVER_REFRESH (1 after a client session, 0 after a scheduled build) and
    /// returns at once; the frame sets `refreshEvent` when it has refreshed the views.
    virtual void postServerRefresh(int wParam) = 0;
};

/// The modal windows that a worker thread (the server thread, the store's callers) shows
/// on its own behalf. Each call returns only when its window has closed.
class ModalDialogsPort {
public:
    virtual ~ModalDialogsPort() = default;
    /// The self-closing "Error Message:" box.
    virtual void showTimedBox(const std::string &text) = 0;
    /// The port-conflict dialog told the current local port; returns the port the user
    /// entered, 0 when the dialog was closed without OK.
    virtual int askNewLocalPort(int currentPort) = 0;
    /// The filter builder's progress dialog; returns when the build has ended.
    virtual void runFilterBuilder() = 0;
};

extern HeadersViewPort *theHeadersView;
extern FoldersViewPort *theFoldersView;
extern MainFramePort *theMainFrame;
extern ModalDialogsPort *theModalDialogs;

/// Points every port back at the one that does nothing.
void resetUiPorts();

/// Points the port that leads to `gone` back at the one that does nothing, for a view, frame
/// or window set that goes away; a port that leads elsewhere stays.
void detachUiPort(const HeadersViewPort *gone);
void detachUiPort(const FoldersViewPort *gone);
void detachUiPort(const MainFramePort *gone);
void detachUiPort(const ModalDialogsPort *gone);

/// Shows a text in the self-closing error box, modal on the calling thread.
void showTimedBox(const std::string &text);
