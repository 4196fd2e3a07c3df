#include "cloneutil/VXUtility.h"

#include "cloneutil/CloneIcon.h"
#include "cloneutil/VXUtilityDlg.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QStringList>

CVXUtilityApp theApp;

void CVXUtilityApp::readCommandLine(int argc, char **argv) {
    QCoreApplication::setApplicationName(QLatin1String(kName));
    QCoreApplication::setApplicationVersion(QLatin1String(kVersion));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    QCommandLineParser parser;
    parser.setApplicationDescription(QLatin1String(kDescription));
    parser.addHelpOption();
    parser.addVersionOption();
    // Qt's own options (-platform, -display, ...) are read by the application object.
    parser.parse(arguments);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp();
}

bool CVXUtilityApp::InitInstance() {
    QApplication::setWindowIcon(cloneIcon());
    CVXUtilityDlg dlg;
    dlg.exec();
    return false;
}
