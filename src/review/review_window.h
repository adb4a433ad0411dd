#pragma once
// The day review window: the record shelf (the recorded days by month, newest first, each marked
// with its highest level and its hot minutes) and, for the chosen day, a 24-hour chart of one of
// the seven main quantities with the level bands, the value under the pointer, the day's figures,
// the daily report as PDF and its CSV summary line. Day files are read on worker threads, never
// on the thread that polls: the shelf's figures come from its index (day_shelf), and a chosen
// day is shown when its reading is done; a reading for a day no longer chosen is dropped.
#include <QFutureWatcher>
#include <QWidget>
#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "monitor/day_file.h"
#include "monitor/day_journal.h"
#include "monitor/heat_stress.h"
#include "review/day_review.h"
#include "review/day_shelf.h"
#include "review/month_report.h"

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace orb {

class Clock;
class TrendPlot;

class TReviewForm : public QWidget {
  Q_OBJECT
 public:
  // settings is the program's, read at each day chosen; station names the site on the report.
  TReviewForm(std::filesystem::path recordFolder, const HeatStressSettings& settings, std::string station,
              const Clock& clock, QWidget* parent = nullptr);
  ~TReviewForm() override;

  // Lists the days again from the folder names at once, keeping the chosen day when it is still
  // there (and reading it again: today's file grows), and brings the shelf's marks up to date.
  void RefreshDays();
  // The station the reports name from now on (the settings dialog changed it).
  void SetStation(std::string station) { station_ = std::move(station); }
  // Chooses a listed day; false when it is not listed. It is shown when read (DayShown).
  bool ChooseDay(DayCount day);
  void ChooseQuantity(MainQuantity quantity);
  DayCount ChosenDay() const { return chosen_; }
  // The chosen day is being read; what the window shows of a day is not yet it.
  bool DayLoading() const { return chosen_ >= 0 && shown_ != chosen_; }
  // The shelf's marks are being brought up to date.
  bool ShelfLoading() const { return shelfRunning_; }

  // Both write the chosen day; false with a message box when it cannot be written (or is not
  // read yet).
  bool SaveReportPdf(const QString& path);
  // A header line and the summary line (CP932, CR LF); a file that exists gets the line only, in
  // place of the line of the same day and station when it has one.
  bool SaveSummaryCsv(const QString& path);
  // The month report of the month: its files are read on a reading thread, the PDF is written
  // when they are, and MonthReportSaved tells how it went (a message box when it failed).
  void SaveMonthReportPdf(const YearMonth& month, const QString& path);
  // The month of the shelf's current entry (a month, or a day's month); none for other entries.
  std::optional<YearMonth> ChosenMonth() const;
  // The record folder in the desktop's file manager; false with a message box when it cannot be.
  bool OpenRecordFolder();
  // Where a note of a measure taken goes (the program's journal); without one the note button stays
  // off. The window has no program core: the window set gives it this.
  void SetJournalWriter(std::function<void(const JournalEvent&)> write);
  // A note for the chosen day ("対策を記録..."): the dialog, open over this window.
  void OpenNoteDialog();

  const DayReportFigures& Figures() const { return figures_; }
  // The shown day's rows in time order, one per minute, and the lines that could not be read.
  const DayFileContents& Contents() const { return contents_; }
  // The shelf as last brought up to date, and how (days from the index, days read, index problem).
  const std::map<long long, ShelfDay>& Shelf() const { return shelf_; }
  // The shown day's journal (Record/EV_yyyymmdd.CSV), read with the day.
  const JournalContents& Journal() const { return journal_; }
  const ShelfUpdate& LastShelfUpdate() const { return lastShelf_; }

  QTreeWidget* DayList = nullptr;
  QLabel* ShelfStatus = nullptr;
  QComboBox* Quantity = nullptr;
  TrendPlot* DayChart = nullptr;
  QLabel* PointerValue = nullptr;
  QLabel* Summary = nullptr;
  QPushButton* ReportButton = nullptr;
  QPushButton* MonthReportButton = nullptr;
  QPushButton* CsvButton = nullptr;
  QPushButton* FolderButton = nullptr;
  QPushButton* NoteButton = nullptr;
  // The shown day's journal: time, kind, text, value, source, person, one row an event.
  QTreeWidget* JournalList = nullptr;

 signals:
  // The chosen day's chart and figures are on screen.
  void DayShown(DayCount day);
  // The shelf's marks are up to date.
  void ShelfShown();
  void MonthReportSaved(const QString& path, bool ok);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  struct DayLoad {
    int Request = 0;
    DayCount Day = 0;
    bool UseIndoor = false;
    double Thresholds[4] = {};
    DayFileContents Contents;
    std::vector<DayFileMinute> Ordered;
    DayReportFigures Figures;
    JournalContents Journal;
  };

  void FillShelf();
  void MarkDay(QTreeWidgetItem* item, const ShelfDay* day);
  void MarkMonth(QTreeWidgetItem* item, const std::vector<const ShelfDay*>& days);
  QTreeWidgetItem* ItemOfDay(DayCount day) const;
  void StartShelfUpdate();
  void ShelfUpdated();
  void StartDayRead();
  void ReadChosenDay();
  void DayRead();
  void ShowNoDay();
  void ShowReadingDay();
  void ShowShelfStatus();
  void ShowQuantity();
  void SetPointerText(const QString& text);
  void ShowJournal();

  std::filesystem::path recordFolder_;
  const HeatStressSettings& settings_;
  std::string station_;
  const Clock& clock_;
  std::vector<RecordedDay> days_;
  DayCount chosen_ = -1;
  DayCount shown_ = -1;
  DayFileContents contents_;
  std::vector<DayFileMinute> ordered_;
  DayReportFigures figures_;
  JournalContents journal_;

  // One reading of a day at a time; the day chosen meanwhile is read next.
  QFutureWatcher<std::shared_ptr<DayLoad>> dayWatcher_;
  bool dayRunning_ = false;
  // Counts the requests to read the chosen day; only a reading of the latest is shown.
  int dayRequest_ = 0;
  // One shelf update at a time, again when the days were listed anew meanwhile.
  QFutureWatcher<std::shared_ptr<ShelfUpdate>> shelfWatcher_;
  bool shelfRunning_ = false;
  bool shelfAgain_ = false;
  std::shared_ptr<std::atomic<bool>> cancel_ = std::make_shared<std::atomic<bool>>(false);
  std::map<long long, ShelfDay> shelf_;
  ShelfUpdate lastShelf_;
  std::function<void(const JournalEvent&)> journalWriter_;
};

}  // namespace orb
