#pragma once
// The few places that end the process at once (a debug log that cannot be opened, a store
// that cannot be read, a second instance) go through here, so that a test run can turn an
// unexpected end into a failure instead of a silent pass.

/// Flushes the C streams and ends the process with the exit code; no destructor runs.
[[noreturn]] void endProcess(int code);

/// What endProcess calls last (std::_Exit); test programs put a loud failure here.
extern void (*processExit)(int code);
