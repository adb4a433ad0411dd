#pragma once
// The communication console: connection and activity lamps, the port setup button, and the logs
// of frames sent and received. It shows the link controller it is given; the port and the
// controller belong to the main window.
#include <QWidget>
#include <functional>
#include <optional>
#include <string>

#include "link/serial_port.h"

class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QSplitter;
class QTimer;

namespace orb {

class LinkController;
class Prompts;

class TCommCtrlForm final : public QWidget {
  Q_OBJECT

 public:
  // Asks the user for new settings: the answer after OK, nullopt after Cancel.
  using PortSetupRunner = std::function<std::optional<PortSettings>(const PortSettings& current)>;

  // How often the connection lamp looks at the port: the port can also close by itself (a
  // failed write, a lost device), and nothing else would tell the lamp.
  static constexpr int kLampRefreshMs = 200;
  // How long an activity lamp stays lit after a write or a received chunk.
  static constexpr int kActivityFlashMs = 100;
  // The logs keep their last lines only; an unattended log would otherwise grow without end.
  static constexpr int kMaxLogLines = 100000;

  TCommCtrlForm(LinkController& link, Prompts& prompts, QWidget* parent = nullptr);
  ~TCommCtrlForm() override;

  // The port setup dialog by default; tests hand in their own answer.
  void SetPortSetupRunner(PortSetupRunner runner);

  // The modal setup dialog; OK applies its settings, and the settings are stored either way. The
  // link's reconnect pauses while it is open.
  void ShowPortSetup();
  // Brings the lamps up to date with the port (also done by the window's own timer).
  void RefreshLamps();

  void BBSetupClick();
  void BBCloseClick();
  void CBSendLogClick();
  void CBReciveLogClick();

  QWidget* PTop;
  QLabel* ComLed2;
  QLabel* ComLedTxD;
  QLabel* ComLedRxD;
  QPushButton* BBSetup;
  QWidget* PSend;
  QCheckBox* CBSendLog;
  QPlainTextEdit* MSend;
  QSplitter* Splitter1;
  QWidget* PRecive;
  QCheckBox* CBReciveLog;
  QPlainTextEdit* MRecive;
  QWidget* PConsole;
  QLabel* Image1;
  QPushButton* BBClose;

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void SetLamp(QLabel* lamp, bool on);
  void ApplyLamp(QLabel* lamp);
  void Flash(QLabel* lamp, QTimer* timer);

  LinkController& link_;
  Prompts& prompts_;
  PortSetupRunner runSetup_;
  QTimer* lampTimer_;
  QTimer* txdTimer_;
  QTimer* rxdTimer_;
};

}  // namespace orb
