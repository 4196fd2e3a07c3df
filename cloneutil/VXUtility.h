#pragma once

/// The program: its dialog is its main window, and it ends when the dialog closes.
class CVXUtilityApp {
public:
    static constexpr const char *kName = "VXUtility";
    static constexpr const char *kVersion = "1.0.1.0";
    static constexpr const char *kDescription = "Create A Vexlo Clone for Same Computer";

    /// Names the program, its version and its description, and answers "--version" and
    /// "--help" with them (the process then ends); any other argument is left to Qt.
    static void readCommandLine(int argc, char **argv);

    /// Runs the dialog modally. Returns false: there is nothing to run after it.
    bool InitInstance();
};

extern CVXUtilityApp theApp;
