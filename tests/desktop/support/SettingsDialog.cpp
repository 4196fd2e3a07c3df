/*
 * Checks a modal window against the server settings dialog before a test works in it: first its
 * class, then each control the tests use, by kind and id. It stops at the first control that is
 * missing, because that lookup has already failed the test and closed the window.
 * onSettingsDialog() wraps a handler so that it runs only on a window that passed.
 */
#include "tests/desktop/support/SettingsDialog.h"

#include "desktop/dialogs/IPAddressCtrl.h"
#include "desktop/dialogs/POP3.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <utility>

bool isSettingsDialog(QWidget *window) {
    if (!windowAs<CPOP3>(window)) return false;
    // The first control that is missing fails the test and closes the window: stop there.
    for (const char *id : {"1", "2", "1021"})
        if (!settingsControl<QPushButton>(window, id)) return false;
    for (const char *id : {"1007", "1008"})
        if (!settingsControl<QRadioButton>(window, id)) return false;
    for (const char *id : {"1009", "1011", "1020", "1037"})
        if (!settingsControl<QLineEdit>(window, id)) return false;
    for (const char *id : {"1010", "1040"})
        if (!settingsControl<CIPAddressCtrl>(window, id)) return false;
    return settingsControl<QComboBox>(window, "1041") != nullptr;
}

ModalScript::Handler onSettingsDialog(ModalScript::Handler inside) {
    return [inside = std::move(inside)](QWidget *window) {
        // A window that fails the check has already been reported and closed, so `inside` is
        // simply skipped.
        if (isSettingsDialog(window)) inside(window);
    };
}
