#pragma once
// What the server thread shares with the interface: the flags, the locks and the thread
// itself, and the refresh message. The interface includes this, not the whole server.

#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>

/// The refresh message from the server thread to the main frame (WM_APP + 2); wParam 1 after
/// a client session, 0 after a scheduled filter build.
inline constexpr unsigned WM_SERVER_REFRESH = 0x8000 + 2;

// The flags the threads share (all start cleared).
extern std::atomic<bool> shutFlag;           ///< stop request for the server and its session
extern std::atomic<bool> restartHold;        ///< the monitor timer does not restart the server
extern std::atomic<bool> downloadSession;    ///< a client session is being relayed
extern std::atomic<bool> movingEmails;       ///< the interface is moving emails
extern std::atomic<bool> waitingForRefresh;  ///< the server waits for the main frame's refresh
extern std::atomic<bool> newMailArrived;     ///< a RETR was relayed (the tray animates)
extern std::atomic<bool> autoTestRunning;    ///< the folder test runs (cleared: asked to stop)
extern std::atomic<bool> autoTestRating;     ///< the folder test's thread may still rate a row
extern std::atomic<bool> scheduledBuildDone; ///< a build ran in the schedule's current window

/// Guards the start of a session against the start of a move.
extern CriticalSection sessionLock;
/// Set by the main frame when it has handled WM_SERVER_REFRESH.
extern AutoResetEvent refreshEvent;
/// Serialises the interface's store commands, their dialogs and the scheduled filter build.
extern Semaphore storeSemaphore;
/// The most recently started server thread.
extern ThreadHandle serverThread;

/// Starts a server thread running serverThreadProc; its handle replaces the one in
/// serverThread (which must have ended: replacing a handle waits for its thread).
void startServerThread();
/// Closes the listening socket of the running server thread at once and frees the local port,
/// while the thread may still be ending a session; its listener loop then ends. Set shutFlag
/// first. Any thread; does nothing while no server thread listens.
void closeListener();
/// The run of one server thread: builds its CMidPointServer, sets the Bayes switch from the
/// state byte, reloads the phrase lists and runs the listener. Returns 0; leaves shutFlag set.
unsigned serverThreadProc();
