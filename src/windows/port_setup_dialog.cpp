/*
 * Turns a PortSettings value into form controls and the controls back into a PortSettings. The
 * constructor fills the fixed-choice boxes with items that carry their enum value as data, and
 * Result reads that data back. The port box differs: it can be typed in, so ChosenPort decides
 * between a listed item's value and the plain text. The settings given at the start are kept as
 * the base of the answer, so whatever has no control here passes through unchanged. Run is the
 * whole trip for a caller: build, show, read.
 */
#include "windows/port_setup_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <array>

#include "link/port_settings.h"

namespace orb {
namespace {

// The tables give the choices and their order. A value missing from its table cannot be shown:
// Fill would select the first entry instead, and Result would then return that entry.
constexpr std::array kBaudRates{BaudRate::br110,    BaudRate::br300,    BaudRate::br600,    BaudRate::br1200,
                                BaudRate::br2400,   BaudRate::br4800,   BaudRate::br9600,   BaudRate::br14400,
                                BaudRate::br19200,  BaudRate::br38400,  BaudRate::br56000,  BaudRate::br57600,
                                BaudRate::br115200, BaudRate::br128000, BaudRate::br256000, BaudRate::Custom};
constexpr std::array kDataBits{DataBits::Five, DataBits::Six, DataBits::Seven, DataBits::Eight};
constexpr std::array kStopBits{StopBits::One, StopBits::OnePointFive, StopBits::Two};
constexpr std::array kParities{Parity::None, Parity::Odd, Parity::Even, Parity::Mark, Parity::Space};

// Each item shows the text the settings file uses and carries the enum value as its data.
template <typename Enum, std::size_t N, typename TextOf>
void Fill(QComboBox* box, const std::array<Enum, N>& values, Enum current, TextOf textOf) {
  // The data is stored as a plain int, so the search below and the cast in Chosen must use the
  // same form.
  for (Enum value : values) box->addItem(QString::fromStdString(textOf(value)), static_cast<int>(value));
  // findData gives -1 for a value that is not in the list, and max turns that into item 0, so the
  // box always has a selection. With kBaudRates, br9600 is found at index 6.
  box->setCurrentIndex(std::max(0, box->findData(static_cast<int>(current))));
}

// The caller must name the same enum the box was filled with, since the stored int does not tell
// which one it was. Without a selected item the result would be the value 0, which Fill prevents
// by always selecting one.
template <typename Enum>
Enum Chosen(const QComboBox* box) {
  return static_cast<Enum>(box->currentData().toInt());
}

QComboBox* MakeCombo(QWidget* parent, const char* name, const QString& accessibleName) {
  auto* box = new QComboBox(parent);
  box->setObjectName(QString::fromLatin1(name));
  box->setAccessibleName(accessibleName);
  return box;
}

}  // namespace

// The port items go in as system ports, then by-id names, then the stored port. The order matters
// because AddPort drops a value already present, so the richer label added first wins over the
// bare stored name.
PortSetupDialog::PortSetupDialog(const PortSettings& initial, QWidget* parent,
                                 const std::filesystem::path& stablePortFolder)
    : QDialog(parent), initial_(initial) {
  setObjectName(QStringLiteral("PortSetupDialog"));
  setWindowTitle(QStringLiteral("Com Setup"));
  setModal(true);

  port_ = MakeCombo(this, "CBPort", QStringLiteral("Port"));
  // Typing is allowed so that a port in neither list can still be entered.
  port_->setEditable(true);
  port_->setAccessibleDescription(
      QStringLiteral("Serial device name or path; a by-id name stays the same when the adapter is plugged in again"));
  const QString current = QString::fromStdString(initial.Port);
  for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
#ifdef _WIN32
    // Windows has no by-id names; it gives a USB adapter its COM number again when it comes back.
    // Its description and serial number tell a person which adapter a COM port is.
    QStringList about;
    // Either part may be missing. With both, the label reads like "COM3 (USB Serial Port, S/N
    // 1234)"; with neither, it is just "COM3". The item's value is the bare port name in both
    // cases.
    if (!info.description().isEmpty()) about << info.description();
    if (!info.serialNumber().isEmpty()) about << QStringLiteral("S/N ") + info.serialNumber();
    const QString label = about.isEmpty() ? info.portName()
                                          : info.portName() + QStringLiteral(" (") + about.join(QStringLiteral(", ")) + ')';
    AddPort(label, info.portName(), label);
#else
    AddPort(info.portName(), info.portName(), info.portName());
#endif
  }
  for (const StablePortName& name : ListStablePortNames(stablePortFolder)) {
    const QString path = QString::fromStdString(name.Path);
    const QString device = QString::fromStdString(name.Device);
    // The arrow is for the eye; the spoken text says "device" in its place. The value is the path
    // alone, so the device shown never gets into the settings.
    AddPort(path + QStringLiteral(" \u2192 ") + device, path, QStringLiteral("%1, device %2").arg(path, device));
  }
  // A stored port that is not present now (an adapter not plugged in) is kept as it is.
  AddPort(current, current, current);
  // This always finds an item, because the call above has added the stored port unless its value
  // was there already.
  port_->setCurrentIndex(port_->findData(current));

  baud_ = MakeCombo(this, "CBBaudRate", QStringLiteral("Baud rate"));
  Fill(baud_, kBaudRates, initial.Baud, BaudRateText);
  customBaud_ = new QSpinBox(this);
  customBaud_->setObjectName(QStringLiteral("SECustomBaudRate"));
  customBaud_->setAccessibleName(QStringLiteral("Custom baud rate"));
  customBaud_->setAccessibleDescription(QStringLiteral("Used when the baud rate is Custom"));
  // The spin box clamps to this range, so a stored rate above 4000000 would show as 4000000. It
  // reaches the settings only if Custom is the choice on OK.
  customBaud_->setRange(1, 4000000);
  // A stored rate of zero or less means there is no usable one, so 9600 is offered; the range
  // alone would have turned it into 1.
  customBaud_->setValue(initial.CustomBaudRate > 0 ? initial.CustomBaudRate : 9600);

  dataBits_ = MakeCombo(this, "CBDataBits", QStringLiteral("Data bits"));
  Fill(dataBits_, kDataBits, initial.Data, DataBitsText);
  stopBits_ = MakeCombo(this, "CBStopBits", QStringLiteral("Stop bits"));
  Fill(stopBits_, kStopBits, initial.Stop, StopBitsText);
  parity_ = MakeCombo(this, "CBParity", QStringLiteral("Parity"));
  Fill(parity_, kParities, initial.ParityMode, ParityText);

  flow_ = MakeCombo(this, "CBFlowControl", QStringLiteral("Flow control"));
  // A custom line setup cannot be made here; it is offered only to keep what the file holds.
  if (initial.Flow == FlowControl::Custom) {
    // Without the fourth entry Fill would fall back to None, and pressing OK would silently
    // replace the custom setup. The array's size is part of its type, hence two separate calls.
    Fill(flow_, std::array{FlowControl::None, FlowControl::Hardware, FlowControl::Software, FlowControl::Custom},
         initial.Flow, FlowControlText);
  } else {
    Fill(flow_, std::array{FlowControl::None, FlowControl::Hardware, FlowControl::Software}, initial.Flow,
         FlowControlText);
  }

  auto* form = new QFormLayout;
  // The buddy makes the letter after "&" in the label move the focus to the field. The seven
  // letters (P, B, U, D, S, A, F) must stay different from each other.
  const auto addRow = [&](const QString& label, QWidget* field) {
    auto* text = new QLabel(label, this);
    text->setBuddy(field);
    form->addRow(text, field);
  };
  addRow(QStringLiteral("&Port"), port_);
  addRow(QStringLiteral("&Baud rate"), baud_);
  addRow(QStringLiteral("C&ustom rate"), customBaud_);
  addRow(QStringLiteral("&Data bits"), dataBits_);
  addRow(QStringLiteral("&Stop bits"), stopBits_);
  addRow(QStringLiteral("P&arity"), parity_);
  addRow(QStringLiteral("&Flow control"), flow_);

  buttons_ = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  buttons_->setObjectName(QStringLiteral("Buttons"));
  connect(buttons_, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(buttons_, &QDialogButtonBox::rejected, this, &QDialog::reject);

  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(buttons_);

  // The connection is made after the box was filled, so the filling did not trigger it; the direct
  // call below sets the starting state.
  connect(baud_, &QComboBox::currentIndexChanged, this, &PortSetupDialog::UpdateCustomBaud);
  UpdateCustomBaud();
}

// The value, not the text, identifies an item: a second entry with the same value is dropped along
// with its label.
void PortSetupDialog::AddPort(const QString& text, const QString& value, const QString& spoken) {
  if (port_->findData(value) >= 0) return;
  port_->addItem(text, value);
  // addItem appends, so the new item is the last one.
  const int index = port_->count() - 1;
  // The by-id paths are long: the whole text stays reachable when the box is narrower.
  port_->setItemData(index, text, Qt::ToolTipRole);
  port_->setItemData(index, spoken, Qt::AccessibleTextRole);
}

// Looks up the text in the box rather than the current index, which may still point to the former
// item while something else is typed. Choosing "COM3 (USB Serial Port)" finds the item and gives
// "COM3"; typing " COM7 " finds none and gives "COM7". A listed label changed by hand no longer
// matches and counts as typed text.
QString PortSetupDialog::ChosenPort() const {
  const QString text = port_->currentText();
  const int index = port_->findText(text);
  // Text entered by hand becomes an item without a value of its own.
  const QVariant value = index >= 0 ? port_->itemData(index) : QVariant();
  return (value.isValid() ? value.toString() : text).trimmed();
}

void PortSetupDialog::UpdateCustomBaud() {
  customBaud_->setEnabled(Chosen<BaudRate>(baud_) == BaudRate::Custom);
}

PortSettings PortSetupDialog::Result() const {
  // Starting from the initial settings keeps fields that have no control here.
  PortSettings s = initial_;
  s.Port = ChosenPort().toStdString();
  s.Baud = Chosen<BaudRate>(baud_);
  // The custom rate belongs to the Custom choice; other choices keep what was there.
  if (s.Baud == BaudRate::Custom) s.CustomBaudRate = customBaud_->value();
  s.Data = Chosen<DataBits>(dataBits_);
  s.Stop = Chosen<StopBits>(stopBits_);
  s.ParityMode = Chosen<Parity>(parity_);
  s.Flow = Chosen<FlowControl>(flow_);
  return s;
}

std::optional<PortSettings> PortSetupDialog::Run(const PortSettings& initial, QWidget* parent,
                                                 const std::filesystem::path& stablePortFolder) {
  PortSetupDialog dialog(initial, parent, stablePortFolder);
  // Esc and the close box count as Cancel here, since they reject the dialog too.
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.Result();
}

}  // namespace orb
