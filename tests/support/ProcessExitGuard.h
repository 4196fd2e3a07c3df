#pragma once
// A test program must not end in the middle of a test: an end with code 0 would pass for
// a success. Every test program's main installs this guard.

/// Makes endProcess print the code and abort. A death test that expects the end puts
/// std::_Exit back into processExit inside its statement.
void failOnProcessExit();
