#pragma once
// The site office's window: the station table (one row per station, the most urgent first), the
// alert list under it and the log, the broker connection in the status bar, a station's review
// window on a double click (or Enter), and the site day report. Once a second it takes what the
// subscription received, hands it to the site's logic and shows the result: the table is redrawn
// at most once a second, however many messages arrive.
#include <QMainWindow>
#include <QTableView>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "publish/payload_decode.h"

class QLabel;
class QListWidget;
class QPushButton;
class QSystemTrayIcon;
class QTabWidget;
class QTimer;

namespace orb {

class SiteCore;
struct StationView;
class SiteMessageSource;
class SiteTableModel;
class TReviewForm;

// The day report's save dialog: a title, so without the button's accelerator mark.
inline constexpr const char* kReportSaveTitle = "全観測点の日報をPDFで保存";

// The table view, counting its repaints and saying when one is done.
class SiteTableView final : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;
  int PaintCount() const { return paints_; }
 signals:
  void Painted();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int paints_ = 0;
};

class TSiteForm final : public QMainWindow {
  Q_OBJECT
 public:
  // source may be null (no broker configured): the table then shows the archive's stations. The
  // window ends the subscription when it goes, and keeps what had arrived.
  TSiteForm(SiteCore& core, SiteMessageSource* source, QWidget* parent = nullptr);
  ~TSiteForm() override;

  // The once-a-second work (the timer's): messages, the clock, the table, the lists, attention.
  void Refresh();
  // The review window on a station's archive; reused when it is open.
  void OpenReview(const std::string& station);
  TReviewForm* ReviewWindow(const std::string& station) const;
  // The site day report for a day; false with a message box when it cannot be written.
  bool SaveSiteReport(DayCount day, const QString& path);
  // Each repaint writes a line per live message it is the first to show: station, the time the
  // message carries, and when the repaint ended (ms since the epoch). The benchmark's measure.
  void SetRepaintTrace(std::FILE* trace) { trace_ = trace; }
  // A line in the log tab (and on stderr), with the time.
  void AddLog(const std::string& line);

  SiteTableView* StationTable = nullptr;
  SiteTableModel* Model = nullptr;
  QListWidget* AlertList = nullptr;
  QListWidget* LogList = nullptr;
  QTabWidget* Lists = nullptr;
  // Stations not on the site's list (Site.ini [Stations]), with the two actions on them.
  QListWidget* UnregisteredList = nullptr;
  QPushButton* RegisterButton = nullptr;
  QPushButton* IgnoreButton = nullptr;
  QLabel* Summary = nullptr;
  QLabel* BrokerStatus = nullptr;
  QPushButton* ReviewButton = nullptr;
  QPushButton* ReportButton = nullptr;
  QTimer* RefreshTimer = nullptr;

 signals:
  // Once for each refresh that brought new alert lines: the task bar flashes and, where the
  // desktop has a tray, a notification says this text.
  void AttentionRequested(const QString& text);

 private:
  void FillUnregistered(const std::vector<StationView>& others);
  // Register (true) or ignore the station chosen in the unregistered list, and keep it in Site.ini.
  void DecideUnregistered(bool registerIt);
  void AskAttention(const QString& text);
  void ChooseDayForReport();
  void WriteTrace();

  SiteCore& core_;
  SiteMessageSource* source_;
  struct Review {
    HeatStressSettings Settings;
    std::unique_ptr<TReviewForm> Form;
  };
  std::map<std::string, std::unique_ptr<Review>> reviews_;
  QSystemTrayIcon* tray_ = nullptr;
  QString reportFolder_;  // where the last report was saved
  std::FILE* trace_ = nullptr;
  std::vector<std::pair<std::string, PayloadTime>> tracePending_;
};

}  // namespace orb
