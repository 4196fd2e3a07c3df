// VXUtility: makes a clone of the Vexlo installation in the current directory, for another
// mail client. Start it in the folder that holds the vexlo program.

#include "cloneutil/VXUtility.h"

#include "qtsupport/DesktopStart.h"

int main(int argc, char **argv) {
    // The version and the description answer before any display is needed.
    CVXUtilityApp::readCommandLine(argc, argv);
    const auto application = startDesktopApplication("VXUtility", argc, argv);
    theApp.InitInstance();
    return 0;
}
