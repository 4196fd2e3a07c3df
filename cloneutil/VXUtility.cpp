#include "cloneutil/VXUtility.h"

#include "cloneutil/CloneIcon.h"
#include "cloneutil/VXUtilityDlg.h"

#include <QApplication>
#include <QCommandLineParser>

CVXUtilityApp theApp;

void CVXUtilityApp::readCommandLine(int argc, char **argv) {
    QCoreApplication::setApplicationName(QLatin1String(kName));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    // An application object without windows, which needs no display, names the program in the
    // usage line; the one with windows comes after it.
    const QCoreApplication reading(argc, argv);
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's own options (-platform, -display, ...) are left to the application with windows.
    parser.parse(QCoreApplication::arguments());
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp();
}

bool CVXUtilityApp::InitInstance() {
    QApplication::setWindowIcon(cloneIcon());
    CVXUtilityDlg dlg;
    dlg.exec();
    return false;
}
