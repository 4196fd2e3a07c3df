// VXUtility: makes a clone of the Vexlo installation in the current directory, for another
// mail client. Start it in the folder that holds the vexlo program.

#include "cloneutil/VXUtility.h"

#include <QApplication>

int main(int argc, char **argv) {
    QApplication application(argc, argv);
    theApp.InitInstance();
    return 0;
}
