/*
 * A settings dialog whose child controls are all made in the constructor, each with the dialog as
 * parent. exec runs OnInitDialog before each modal loop, and accept goes through OnOK, which ends
 * with QDialog::accept.
 */
#include "desktop/POP3.h"

#include "desktop/IPAddressCtrl.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

CPOP3::CPOP3(QWidget *parent)
    : QDialog(parent), m_asName(new QRadioButton(this)), m_serverName(new QLineEdit(this)),
      m_asIP(new QRadioButton(this)), m_serverIP(new CIPAddressCtrl(this)),
      m_pop3Port(new QLineEdit(this)), m_localPort(new QLineEdit(this)),
      m_flagWord(new QLineEdit(this)), m_ok(new QPushButton(this)), m_cancel(new QPushButton(this)),
      m_nameServerIP(new CIPAddressCtrl(this)), m_nameServers(new QComboBox(this)),
      m_testIP(new QPushButton(this)) {
}

int CPOP3::exec() {
    OnInitDialog();
    return QDialog::exec();
}

void CPOP3::accept() {
    OnOK();
}

void CPOP3::OnInitDialog() {
}
void CPOP3::OnAsDomainName() {
}
void CPOP3::OnAsIPNumber() {
}
void CPOP3::OnSelChangeNameServer(int) {
}
void CPOP3::OnTestIP() {
}
void CPOP3::OnOK() {
    // This call is what closes the dialog as accepted; if OnOK returned without it, the dialog
    // would stay open.
    QDialog::accept();
}
void CPOP3::showUseName(bool) {
}
