#pragma once
// The modal port setup dialog: the six basic settings. A plain value in, a plain value out; the
// caller decides what to do with the answer (the dialog never touches the port or the file).
#include <QDialog>
#include <optional>

#include "link/serial_port.h"

class QComboBox;
class QDialogButtonBox;
class QSpinBox;

namespace orb {

class PortSetupDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit PortSetupDialog(const PortSettings& initial, QWidget* parent = nullptr);

  // The settings as the controls stand.
  PortSettings Result() const;

  // Shows the dialog modally: the chosen settings after OK, nullopt after Cancel.
  static std::optional<PortSettings> Run(const PortSettings& initial, QWidget* parent);

  QComboBox* PortBox() const { return port_; }
  QComboBox* BaudBox() const { return baud_; }
  QSpinBox* CustomBaudBox() const { return customBaud_; }
  QComboBox* DataBitsBox() const { return dataBits_; }
  QComboBox* StopBitsBox() const { return stopBits_; }
  QComboBox* ParityBox() const { return parity_; }
  QComboBox* FlowBox() const { return flow_; }
  QDialogButtonBox* Buttons() const { return buttons_; }

 private:
  void UpdateCustomBaud();

  PortSettings initial_;
  QComboBox* port_;
  QComboBox* baud_;
  QSpinBox* customBaud_;
  QComboBox* dataBits_;
  QComboBox* stopBits_;
  QComboBox* parity_;
  QComboBox* flow_;
  QDialogButtonBox* buttons_;
};

}  // namespace orb
