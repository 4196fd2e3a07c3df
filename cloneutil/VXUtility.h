#pragma once

/// The program: its dialog is its main window, and it ends when the dialog closes.
class CVXUtilityApp {
public:
    /// Runs the dialog modally. Returns false: there is nothing to run after it.
    bool InitInstance();
};

extern CVXUtilityApp theApp;
