#pragma once
// A program with windows needs a display. Where there is none, Qt would abort with its own
// complaint; the programs say so in one line and end with status 1 instead.

#include <QApplication>

#include <memory>

/// Makes the application object of `program` ("Vexlo", "VXUtility"). Without a display to
/// show on it prints "<program> needs a graphical desktop: no display could be opened." on the
/// standard error and ends the process with 1. The platform's complaints while it starts stay
/// unsaid; later messages go where Qt sends them.
std::unique_ptr<QApplication> startDesktopApplication(const char *program, int &argc, char **argv);
