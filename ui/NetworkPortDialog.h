// 网络串口: adds a port reached over TCP (serial/NetworkPorts.h) to the port
// box ComboCom, after the COM ports: host, TCP port and kind (RTU over TCP or
// a Modbus TCP gateway). The entry is the port's address, which the port box's
// text rule turns into the port's number, so opening, the exchanges,
// monitoring and the search use it as any COM entry. Nothing is stored.
#pragma once

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace Ui {

class frmUser;

class NetworkPortDialog : public QDialog {
  public:
    explicit NetworkPortDialog(frmUser& window);

    QLineEdit* Host;
    QSpinBox* Port;
    QComboBox* Kind;  // 0: RTU over TCP, 1: Modbus TCP gateway
    QLabel* Problem;  // why the entry cannot be added; hidden while there is nothing to say
    QPushButton* Add;
    QPushButton* Cancel;

  private:
    void AddPort();
    frmUser& window_;
};

// Adds the port of the address text ("tcp://127.0.0.1:4001") to ComboCom
// after the COM entries, unless it is listed already, and selects it. Empty
// when done, else why not (in the operator's language).
QString AddNetworkPortEntry(frmUser& window, const QString& address);

}  // namespace Ui
