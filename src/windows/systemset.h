#pragma once
// The System Setting window: the technician's page. Shows the setpoint set in six edits, takes
// them back with a conversion check, keeps them in BaseSetpoint.ini or ".orb" files and starts the
// write sequence; carries the link's connect, disconnect, console and port set-up buttons. It
// asks the window set for the console, the port set-up and the write window by signal.
#include <QDialog>
#include <array>

#include "settings/setpoints.h"

class QLineEdit;
class QPushButton;
class QToolButton;

namespace orb {

class ProgramCore;
class Prompts;

inline constexpr const char* kTakeWarning = "変換できない文字がありました\n設定数値を確認してください！";
inline constexpr const char* kNotConnectedMessage = "接続していないので、実行できません！";

class TSysSetForm final : public QDialog {
  Q_OBJECT

 public:
  TSysSetForm(ProgramCore& core, Prompts& prompts, QWidget* parent = nullptr);
  ~TSysSetForm() override;

  void ShowSetpoints();
  void TakeSetpoints();

  void SBConnectionClick();
  void SBDisconnectionClick();
  void BBWriteClick();
  void BBSetpointSaveClick();
  void BBSetpointLoadClick();
  void OKClick();

  QToolButton* SBConnection = nullptr;
  QToolButton* SBDisconnection = nullptr;
  QPushButton* BBComShowStd = nullptr;
  QPushButton* BBComSetStd = nullptr;
  QLineEdit* EATDif1 = nullptr;
  QLineEdit* EATDif2 = nullptr;
  QLineEdit* EORBDif1 = nullptr;
  QLineEdit* EORBDif2 = nullptr;
  QLineEdit* EBGCoef = nullptr;
  QLineEdit* EStdVolt = nullptr;
  QPushButton* BBWrite = nullptr;
  QPushButton* BBSetpointSave = nullptr;
  QPushButton* BBSetpointLoad = nullptr;
  // Where this program keeps its files (BaseSetpoint.ini, Port0.ini, Record/), read-only.
  QLineEdit* EDataFolder = nullptr;
  QPushButton* BBOK = nullptr;
  QPushButton* BBCancel = nullptr;

 signals:
  void ConsoleRequested();
  void PortSetupRequested();
  // The write-sequence window, modal; asked only while the port is connected.
  void WriteWindowRequested();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowConnectionLatch();
  std::array<QLineEdit*, kSetpointCount> Edits() const;

  ProgramCore& core_;
  Prompts& prompts_;
  // Whether the pair's button being clicked was already down when pressed.
  bool pressedWhileDown_ = false;
};

}  // namespace orb
