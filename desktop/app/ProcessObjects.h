#pragma once
// The process-wide objects of the program come into being in one fixed order, from here:
// C++ gives no order to globals across files, so each is a ProcessObject holder that this
// file constructs explicitly, and destroys in the reverse order.

/// Constructs the process-wide objects in start-up order: white list, black list, filter
/// builder, Bayes filter, the folder test's parameter block and thread handle, archive files,
/// single-instance lock, header parser, trace log, watchdog, DNS client, the Received lists,
/// filter schedule, debug log, the start-up server object and the application object.
void constructProcessObjects();

/// Destroys those that exist, in the reverse order.
void destroyProcessObjects();
