#pragma once
// The main window: the seven read-outs, the two trend charts, the button strip and the status
// bar. It owns the link controller, the register transactions and the poll cycle, forwards its
// timer ticks and clicks to them and draws what they hold.
#include <QMainWindow>
#include <QTimer>
#include <filesystem>
#include <memory>

#include "link/link_controller.h"
#include "mainwindow/chart_data.h"
#include "mainwindow/program_state.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"

class QLabel;
class QChart;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
class QSplitter;
class QToolButton;

namespace orb {

class Clock;
class Prompts;
class SerialPort;
class TCommCtrlForm;
class TrendChartView;

inline constexpr const char* kTitlePrefix = "ORB-series sensor monitor. Ver.";
// Our own notice line: names no company.
inline constexpr const char* kMakerNotice = "ORB-series heat-stress sensor monitor";

class TMainForm : public QMainWindow {
  Q_OBJECT
 public:
  // The port is the program's; the window only hands it to its link controller.
  TMainForm(SerialPort& port, const Clock& clock, Prompts& prompts, ProgramState& state,
            std::filesystem::path programFolder, QWidget* parent = nullptr);
  ~TMainForm() override;

  LinkController& Link() { return link_; }
  RegisterTransactions& Transactions() { return transactions_; }
  PollCycle& Cycle() { return cycle_; }
  TCommCtrlForm* CommCtrlForm() const { return commCtrlForm_; }

  void UpdateDisplay();
  void UpdateCharts();
  void SetupChartAxes();

  void MainTimerTimer() { cycle_.MainTimerTimer(); }
  void BBStartClick();
  void BBStopClick();
  void BBSetpointClick();

  // Controls, named as in the rest of the program.
  QWidget* PTop = nullptr;
  QLabel* PAirTemp = nullptr;
  QLabel* PAirHumid = nullptr;
  QLabel* PORB = nullptr;
  QLabel* PWBGTo = nullptr;
  QLabel* PWBGTi = nullptr;
  QLabel* PSHumid = nullptr;
  QLabel* PDewTemp = nullptr;
  TrendChartView* RTCTemp = nullptr;
  QSplitter* Splitter1 = nullptr;
  TrendChartView* RTCHumid = nullptr;
  QWidget* PBottom = nullptr;
  QToolButton* BBStart = nullptr;
  QToolButton* BBStop = nullptr;
  QToolButton* BBSaveData = nullptr;
  QToolButton* BBSetpoint = nullptr;
  QLabel* StatusPanel0 = nullptr;
  QLabel* StatusPanel1 = nullptr;
  QTimer MainTimer;
  std::array<QLineSeries*, kChartSeriesCount> Series{};

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildReadoutStrip();
  void BuildCharts();
  void BuildButtonStrip();
  void BuildStatusBar();
  void ApplyTimeWindow(TrendChartView* view, double nowDays);

  const Clock& clock_;
  Prompts& prompts_;
  ProgramState& state_;
  LinkController link_;
  RegisterTransactions transactions_;
  PollCycle cycle_;
  TCommCtrlForm* commCtrlForm_ = nullptr;
  std::array<QLabel*, 7> readouts_{};
  QChart* tempChart_ = nullptr;
  QChart* humidChart_ = nullptr;
  ChartSeriesPoints points_;
  bool shownOnce_ = false;
};

}  // namespace orb
