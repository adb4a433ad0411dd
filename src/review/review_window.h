#pragma once
// The day review window: the days that have a minute record file, and for the chosen day a
// 24-hour chart of one of the seven main quantities with the level bands, the value under the
// pointer, the day's figures, the daily report as PDF and its CSV summary line.
#include <QWidget>
#include <filesystem>
#include <string>
#include <vector>

#include "monitor/day_file.h"
#include "monitor/heat_stress.h"
#include "review/day_review.h"

class QComboBox;
class QLabel;
class QListWidget;
class QPushButton;

namespace orb {

class Clock;
class TrendPlot;

class TReviewForm : public QWidget {
  Q_OBJECT
 public:
  // settings is the program's, read at each day chosen; station names the site on the report.
  TReviewForm(std::filesystem::path recordFolder, const HeatStressSettings& settings, std::string station,
              const Clock& clock, QWidget* parent = nullptr);

  // Lists the days again from the folder, keeping the chosen day when it is still there.
  void RefreshDays();
  // Chooses a listed day; false when it is not listed.
  bool ChooseDay(DayCount day);
  void ChooseQuantity(MainQuantity quantity);

  // Both write the chosen day; false with a message box when it cannot be written.
  bool SaveReportPdf(const QString& path);
  // A header line and the summary line (CP932, CR LF); a file that exists gets the line only, in
  // place of the line of the same day and station when it has one.
  bool SaveSummaryCsv(const QString& path);

  const DayReportFigures& Figures() const { return figures_; }
  const DayFileContents& Contents() const { return contents_; }

  QListWidget* DayList = nullptr;
  QComboBox* Quantity = nullptr;
  TrendPlot* DayChart = nullptr;
  QLabel* PointerValue = nullptr;
  QLabel* Summary = nullptr;
  QPushButton* ReportButton = nullptr;
  QPushButton* CsvButton = nullptr;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void LoadChosenDay();
  void ShowQuantity();
  void SetPointerText(const QString& text);

  std::filesystem::path recordFolder_;
  const HeatStressSettings& settings_;
  std::string station_;
  const Clock& clock_;
  std::vector<RecordedDay> days_;
  DayCount chosen_ = -1;
  DayFileContents contents_;
  std::vector<DayFileMinute> ordered_;
  DayReportFigures figures_;
};

}  // namespace orb
