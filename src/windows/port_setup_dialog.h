#pragma once
// The modal port setup dialog: the six basic settings. A plain value in, a plain value out; the
// caller decides what to do with the answer (the dialog never touches the port or the file).
// Besides the ports the system lists, the port choice offers the adapters' by-id names (from the
// given folder), which survive re-plugging; such an item shows the device it leads to now and
// stands for the full by-id path.
#include <QDialog>
#include <filesystem>
#include <optional>

#include "link/serial_port.h"
#include "link/stable_port_names.h"

class QComboBox;
class QDialogButtonBox;
class QSpinBox;

namespace orb {

class PortSetupDialog final : public QDialog {
  Q_OBJECT

 public:
  explicit PortSetupDialog(const PortSettings& initial, QWidget* parent = nullptr,
                           const std::filesystem::path& stablePortFolder = kStablePortFolder);

  // The settings as the controls stand. A listed port stands for its value (a by-id item shows
  // more than its path); text typed in the port box is taken as it is.
  PortSettings Result() const;

  // Shows the dialog modally: the chosen settings after OK, nullopt after Cancel.
  static std::optional<PortSettings> Run(const PortSettings& initial, QWidget* parent,
                                         const std::filesystem::path& stablePortFolder = kStablePortFolder);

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
  void AddPort(const QString& text, const QString& value, const QString& spoken);
  QString ChosenPort() const;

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
