#include "cloneutil/VXUtility.h"

#include "cloneutil/CloneIcon.h"
#include "cloneutil/VXUtilityDlg.h"

#include <QApplication>

CVXUtilityApp theApp;

bool CVXUtilityApp::InitInstance() {
    QApplication::setApplicationName(QStringLiteral("VXUtility"));
    QApplication::setApplicationVersion(QStringLiteral("1.0.1.0"));
    QApplication::setWindowIcon(cloneIcon());
    CVXUtilityDlg dlg;
    dlg.exec();
    return false;
}
