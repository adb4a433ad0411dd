/*
 * Shows the office's stations in a table, with alerts, a log and the unregistered stations in tabs
 * below, and opens reviews and daily reports from them. A one-second timer drives Refresh, which
 * moves messages from the source into the core, lets the core tick, and redraws the lists from
 * what the core returns. Buttons act on the core or open windows by station name, because row
 * numbers shift between refreshes. When a trace is open, traced live values wait until the table
 * has been painted and are then written with the time.
 */
#include "site/site_window.h"

#include <QApplication>
#include <QDate>
#include <QDateEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "common/clock.h"
#include "monitor/day_file.h"
#include "publish/payloads.h"
#include "review/report_pdf.h"
#include "review/review_window.h"
#include "site/message_source.h"
#include "site/site_core.h"
#include "site/site_options.h"
#include "site/site_report_pdf.h"
#include "site/site_table_model.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr int kMaxListLines = 1000;

QString AlertText(const SiteAlertLine& line) {
  return FromUtf8(FormatDateTime("yyyy/mm/dd hh:nn:ss", line.Time) + "　" + line.Station + "　" + line.What);
}

}  // namespace

// The signal follows the base class's drawing, so WriteTrace, connected to it, stamps a time after
// the cells were drawn.
void SiteTableView::paintEvent(QPaintEvent* event) {
  QTableView::paintEvent(event);
  ++paints_;
  emit Painted();
}

// source may be null, and the window then works without a broker. The core and the source are used
// again in the destructor, so both must outlive the window.
TSiteForm::TSiteForm(SiteCore& core, SiteMessageSource* source, QWidget* parent)
    : QMainWindow(parent), core_(core), source_(source) {
  setObjectName("SiteForm");
  setWindowTitle(QString::fromUtf8("ORB 現場事務所 - 全観測点"));
  resize(1000, 640);

  Model = new SiteTableModel(this);
  StationTable = new SiteTableView(this);
  StationTable->setObjectName("StationTable");
  StationTable->setAccessibleName(QString::fromUtf8("観測点の一覧"));
  StationTable->setAccessibleDescription(
      QString::fromUtf8("危険なレベルの観測点が上、同じレベルは名前の順。ダブルクリックかEnterでその観測点の記録の振り返り"));
  StationTable->setModel(Model);
  StationTable->setSelectionBehavior(QAbstractItemView::SelectRows);
  StationTable->setSelectionMode(QAbstractItemView::SingleSelection);
  StationTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Tab leaves the table instead of walking its cells, so the keyboard reaches the buttons in the
  // tab order set below.
  StationTable->setTabKeyNavigation(false);
  StationTable->setWordWrap(false);
  StationTable->verticalHeader()->hide();
  StationTable->horizontalHeader()->setHighlightSections(false);
  // Each column as wide as its header and its longest usual text ("データなし" in the value
  // columns); a longer text is elided in the cell and whole in its accessible text.
  const QFontMetrics metrics(StationTable->font());
  const char* const kWidest[SiteTableModel::ColumnCount] = {"第1グラウンド-00", "データなし", "00.0 ℃ (外)", "データなし",
                                                           "データなし",       "連続 00:00 / 本日 00:00", "センサー応答なし",
                                                           "00時間前"};
  // The wider of sample and header, plus 20 pixels: a sample of 90 under a header of 60 gives a
  // column of 110.
  for (int c = 0; c < SiteTableModel::ColumnCount; ++c) {
    const QString header = Model->headerData(c, Qt::Horizontal).toString();
    const int text = std::max(metrics.horizontalAdvance(QString::fromUtf8(kWidest[c])), metrics.horizontalAdvance(header));
    StationTable->setColumnWidth(c, text + 20);
  }
  StationTable->horizontalHeader()->setStretchLastSection(true);

  AlertList = new QListWidget(this);
  AlertList->setObjectName("AlertList");
  AlertList->setAccessibleName(QString::fromUtf8("警報"));
  AlertList->setAccessibleDescription(QString::fromUtf8("起きた順 (最新は最後): 時刻、観測点、起きたこと"));
  LogList = new QListWidget(this);
  LogList->setObjectName("LogList");
  LogList->setAccessibleName(QString::fromUtf8("ログ"));
  Lists = new QTabWidget(this);
  Lists->setObjectName("Lists");
  Lists->addTab(AlertList, QString::fromUtf8("警報(&A)"));
  Lists->addTab(LogList, QString::fromUtf8("ログ(&L)"));
  UnregisteredList = new QListWidget(this);
  UnregisteredList->setObjectName("UnregisteredList");
  UnregisteredList->setAccessibleName(QString::fromUtf8("未登録の観測点"));
  UnregisteredList->setAccessibleDescription(
      QString::fromUtf8("Site.ini に登録されていない観測点: 名前、最終受信、記録するかどうか。登録か無視を選べます"));
  RegisterButton = new QPushButton(QString::fromUtf8("登録(&G)"), this);
  RegisterButton->setObjectName("RegisterButton");
  RegisterButton->setAccessibleDescription(QString::fromUtf8("選んだ観測点をこの現場の観測点として登録し、表示と記録をする"));
  IgnoreButton = new QPushButton(QString::fromUtf8("無視(&I)"), this);
  IgnoreButton->setObjectName("IgnoreButton");
  IgnoreButton->setAccessibleDescription(QString::fromUtf8("選んだ観測点のメッセージをこれから読まない"));
  auto* unregisteredPage = new QWidget(this);
  auto* unregisteredLayout = new QHBoxLayout(unregisteredPage);
  auto* unregisteredButtons = new QVBoxLayout;
  unregisteredButtons->addWidget(RegisterButton);
  unregisteredButtons->addWidget(IgnoreButton);
  unregisteredButtons->addStretch(1);
  unregisteredLayout->addWidget(UnregisteredList, 1);
  unregisteredLayout->addLayout(unregisteredButtons);
  // The layout has made the page the list's parent, and FillUnregistered finds this tab again
  // through that parent. Wrapping the list in a further widget would break the count in the title.
  Lists->addTab(unregisteredPage, QString::fromUtf8("未登録(&U)"));
  connect(RegisterButton, &QPushButton::clicked, this, [this] { DecideUnregistered(true); });
  connect(IgnoreButton, &QPushButton::clicked, this, [this] { DecideUnregistered(false); });

  Summary = new QLabel(this);
  Summary->setObjectName("Summary");
  ReviewButton = new QPushButton(QString::fromUtf8("振り返り(&R)..."), this);
  ReviewButton->setObjectName("ReviewButton");
  ReviewButton->setAccessibleDescription(QString::fromUtf8("選んだ観測点の記録の振り返りを開く"));
  ReportButton = new QPushButton(QString::fromUtf8("日報PDF(&P)..."), this);
  ReportButton->setObjectName("ReportButton");
  ReportButton->setAccessibleDescription(QString::fromUtf8("選んだ日の全観測点の日報をPDFで保存"));

  auto* top = new QHBoxLayout;
  top->addWidget(Summary, 1);
  top->addWidget(ReviewButton);
  top->addWidget(ReportButton);
  auto* split = new QSplitter(Qt::Vertical, this);
  split->addWidget(StationTable);
  split->addWidget(Lists);
  // Spare height is shared 3 to 1 between the table and the tabs.
  split->setStretchFactor(0, 3);
  split->setStretchFactor(1, 1);
  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->addLayout(top);
  layout->addWidget(split, 1);
  setCentralWidget(central);
  setTabOrder(StationTable, ReviewButton);
  setTabOrder(ReviewButton, ReportButton);
  setTabOrder(ReportButton, Lists);

  BrokerStatus = new QLabel(this);
  BrokerStatus->setObjectName("BrokerStatus");
  statusBar()->addPermanentWidget(BrokerStatus);

  // The row is turned into a station name at once, as the next refresh may put another station
  // there.
  connect(StationTable, &QAbstractItemView::activated, this, [this](const QModelIndex& index) {
    if (index.isValid()) OpenReview(Model->Row(index.row()).Station);
  });
  connect(ReviewButton, &QPushButton::clicked, this, [this] {
    const QModelIndex current = StationTable->currentIndex();
    if (current.isValid()) OpenReview(Model->Row(current.row()).Station);
  });
  connect(ReportButton, &QPushButton::clicked, this, [this] { ChooseDayForReport(); });
  connect(StationTable, &SiteTableView::Painted, this, [this] { WriteTrace(); });

  RefreshTimer = new QTimer(this);
  RefreshTimer->setInterval(1000);
  connect(RefreshTimer, &QTimer::timeout, this, [this] { Refresh(); });
  RefreshTimer->start();
  // The timer first fires after a second, so this call fills the window at the start. It touches
  // the table, the lists, the buttons and the labels, so it has to come after they are all made.
  Refresh();
}

TSiteForm::~TSiteForm() {
  // What arrived before the goodbye has been acknowledged to the broker, which will not send it
  // again: it goes to the archive now, or it would be lost.
  if (source_ != nullptr) {
    // Stop comes before the last Take: once the subscriber's thread has ended, nothing more can
    // arrive behind it.
    source_->Stop();
    core_.Take(source_->Take());
  }
}

// One round of the window, run by the timer, by the constructor and after a decision on an
// unregistered station. The order matters: messages go in first, then the tick, and rows, log
// lines and alerts are read afterwards, so they reflect this round's messages.
void TSiteForm::Refresh() {
  // Set before the messages are handed over, so that the flag already holds for this round's
  // batch.
  core_.TraceLive = trace_ != nullptr;
  if (source_ != nullptr) {
    core_.Take(source_->Take());
    for (const std::string& line : source_->TakeLog()) AddLog(line);
    BrokerStatus->setText(FromUtf8(source_->StatusText()));
  } else {
    BrokerStatus->setText(QString::fromUtf8("ブローカーが設定されていません (Site.ini [Broker] Host)"));
  }
  BrokerStatus->setAccessibleName(BrokerStatus->text());
  // Runs without a source too, so the core's clockwork does not depend on a broker.
  core_.Tick();
  if (trace_ != nullptr) {
    auto traced = core_.TakeTracedLive();
    // Added to what is still waiting, since a refresh can come before the table has painted the
    // previous batch.
    tracePending_.insert(tracePending_.end(), traced.begin(), traced.end());
  }
  std::vector<StationView> all = core_.Rows();
  std::vector<StationView> rows;
  std::vector<StationView> others;
  rows.reserve(all.size());
  for (StationView& r : all) {
    // Unregistered stations are listed apart; an open site still shows them all in the table.
    if (!r.Listed) others.push_back(r);
    // A station can belong to both lists, so the line above copies and this one, the last use of
    // r, moves. Swapping the two would put an emptied row among the unregistered.
    if (r.Registered) rows.push_back(std::move(r));
  }
  FillUnregistered(others);
  int danger = 0;
  int stale = 0;
  // Each comparison adds 0 or 1, and a row without a level does not count as danger. Three rows,
  // one at Danger and another without current values, give 3, 1 and 1.
  for (const StationView& r : rows) {
    danger += r.Level == HeatLevel::Danger;
    stale += !r.Current;
  }
  const QString summary = QString::fromUtf8("観測点 %1　危険 %2　データなし %3").arg(rows.size()).arg(danger).arg(stale);
  // Unchanged counts leave the label alone, so assistive technology gets no name change every
  // second.
  if (summary != Summary->text()) {
    Summary->setText(summary);
    Summary->setAccessibleName(summary);
  }
  // The selection stays on its station wherever the station moves.
  const QModelIndex current = StationTable->currentIndex();
  // The name is read before Update, since afterwards the same row number may stand for another
  // station.
  const std::string chosen = current.isValid() ? Model->Row(current.row()).Station : std::string();
  Model->Update(std::move(rows));
  if (!chosen.empty()) {
    const int row = Model->RowOf(chosen);
    // Update rewrites rows in place, so the view's selection stays on its row number. If the
    // chosen station went from row 2 to row 0, the selection is moved to row 0 in the same column.
    // A station no longer in the table gives -1 and is not followed.
    if (row >= 0 && row != current.row()) {
      StationTable->selectionModel()->setCurrentIndex(Model->index(row, current.column()),
                                                      QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  }
  for (const std::string& line : core_.TakeLog()) AddLog(line);

  const std::vector<SiteAlertLine> alerts = core_.TakeNewAlerts();
  // In the order they came, as the log: the newest at the bottom, scrolled into view.
  for (const SiteAlertLine& line : alerts) {
    AlertList->addItem(AlertText(line));
    // takeItem hands the item over to the caller, so it has to be deleted here.
    if (AlertList->count() > kMaxListLines) delete AlertList->takeItem(0);
  }
  if (!alerts.empty()) AlertList->scrollToBottom();
  if (!alerts.empty()) {
    // Several alerts in one round make a single notification: with three, it gives the count 3 and
    // the text of the newest.
    AskAttention(alerts.size() == 1 ? AlertText(alerts.front())
                                    : QString::fromUtf8("警報 %1 件: ").arg(alerts.size()) + AlertText(alerts.back()));
  }
}

// Rewrites the list's items in place instead of clearing it, so that the selection and the scroll
// position survive the refresh each second. Surplus items go from the end first. The user role of
// an item holds the bare station name, which DecideUnregistered reads back; the visible text also
// carries the age and whether it is archived.
void TSiteForm::FillUnregistered(const std::vector<StationView>& others) {
  std::vector<StationView> sorted = others;
  // Ordered by name, so that items do not change places as their ages change.
  std::sort(sorted.begin(), sorted.end(),
            [](const StationView& a, const StationView& b) { return StationNameBefore(a.Station, b.Station); });
  const QListWidgetItem* currentItem = UnregisteredList->currentItem();
  const QString chosen = currentItem != nullptr ? currentItem->data(Qt::UserRole).toString() : QString();
  // Painting is held back until the list is complete, then allowed again below.
  UnregisteredList->setUpdatesEnabled(false);
  while (UnregisteredList->count() > static_cast<int>(sorted.size())) delete UnregisteredList->takeItem(UnregisteredList->count() - 1);
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    const StationView& v = sorted[i];
    const QString name = FromUtf8(v.Station);
    const QString text = name + QString::fromUtf8("　最終受信 ") + FromUtf8(v.AgeText) +
                         (v.Archived ? QString::fromUtf8("　記録する") : QString::fromUtf8("　記録しない"));
    QListWidgetItem* item = UnregisteredList->item(static_cast<int>(i));
    if (item == nullptr) {
      // Giving the list as parent appends the item. As i rises by one, the new item lands exactly
      // at row i.
      item = new QListWidgetItem(UnregisteredList);
    }
    if (item->text() != text) item->setText(text);
    item->setData(Qt::UserRole, name);
    // The current row follows its station: with B chosen at row 0 and A newly arrived, B is
    // rewritten at row 1 and the current row moves there.
    if (name == chosen && UnregisteredList->currentRow() != static_cast<int>(i)) UnregisteredList->setCurrentRow(static_cast<int>(i));
  }
  UnregisteredList->setUpdatesEnabled(true);
  const QString title = QString::fromUtf8("未登録 %1(&U)").arg(sorted.size());
  const int tab = Lists->indexOf(UnregisteredList->parentWidget());
  if (tab >= 0 && Lists->tabText(tab) != title) Lists->setTabText(tab, title);
  // Enabled as soon as the list has an entry, chosen or not; a click with no current item is
  // caught in DecideUnregistered.
  RegisterButton->setEnabled(!sorted.empty());
  IgnoreButton->setEnabled(!sorted.empty());
}

// Applies the choice in the core first and then saves the whole registry. If saving fails, the
// failure is logged and the choice still stands in the running program.
void TSiteForm::DecideUnregistered(bool registerIt) {
  const QListWidgetItem* item = UnregisteredList->currentItem();
  if (item == nullptr) return;
  const QByteArray name = item->data(Qt::UserRole).toString().toUtf8();
  const std::string station(name.constData(), static_cast<std::size_t>(name.size()));
  if (registerIt) core_.Register(station);
  else core_.Ignore(station);
  try {
    SaveSiteRegistry(core_.DataFolder() / kSiteIniFile, core_.Registry());
  } catch (const std::exception& e) {
    AddLog(std::string("Site.ini に観測点の登録を保存できません: ") + e.what());
  }
  // Shows the outcome at once instead of at the next timer tick.
  Refresh();
}

// Stamps the line with the core's clock and sends the same text to stderr and to the list. The
// list drops its oldest lines beyond the cap; stderr gets them all.
void TSiteForm::AddLog(const std::string& line) {
  const std::string stamped = FormatDateTime("yyyy/mm/dd hh:nn:ss", core_.ClockSource().Now()) + " " + line;
  std::fprintf(stderr, "%s\n", stamped.c_str());
  LogList->addItem(FromUtf8(stamped));
  if (LogList->count() > kMaxListLines) delete LogList->takeItem(0);
  LogList->scrollToBottom();
}

void TSiteForm::AskAttention(const QString& text) {
  // Once per refresh with news, as the station's window asks once per crossing.
  QApplication::alert(this);
  // The tray icon is made at the first alert and then reused. Without a system tray, the window
  // alert and the signal still go out.
  if (tray_ == nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(windowIcon(), this);
    tray_->show();
  }
  if (tray_ != nullptr) tray_->showMessage(windowTitle(), text, QSystemTrayIcon::Warning);
  emit AttentionRequested(text);
}

// Keeps one review window per station in reviews_ and brings it back on later calls, with its days
// refreshed. A station for which the core gives no archive folder opens nothing.
void TSiteForm::OpenReview(const std::string& station) {
  const std::optional<std::filesystem::path> folder = core_.ArchiveFolder(station);
  if (!folder) return;
  // The lookup inserts an empty pointer on first use, and the reference lets the branch below fill
  // that same entry. The folder is therefore checked first, so that no empty entry is left for
  // ReviewWindow to dereference.
  std::unique_ptr<Review>& review = reviews_[station];
  if (!review) {
    review = std::make_unique<Review>();
    review->Settings = core_.SettingsFor(station);
    review->Form = std::make_unique<TReviewForm>(*folder, review->Settings, station, core_.ClockSource());
    review->Form->setWindowTitle(QString::fromUtf8("記録の振り返り - ") + FromUtf8(station));
  } else {
    // Settings are fetched anew at each opening, before the days are refreshed.
    review->Settings = core_.SettingsFor(station);
    review->Form->RefreshDays();
  }
  review->Form->show();
  review->Form->raise();
  review->Form->activateWindow();
}

// Null until the station's review has been opened. The window stays owned by reviews_, so callers
// must not delete it.
TReviewForm* TSiteForm::ReviewWindow(const std::string& station) const {
  const auto it = reviews_.find(station);
  return it == reviews_.end() ? nullptr : it->second->Form.get();
}

// Returns true once the report is written. On failure it shows the writer's error in a modal box,
// so the false comes back only after the user has closed it.
bool TSiteForm::SaveSiteReport(DayCount day, const QString& path) {
  QString error;
  // The writer gets a lookup instead of a list, so each station it asks about is reported with its
  // own settings.
  const auto settingsFor = [this](const std::string& station) { return core_.SettingsFor(station); };
  if (WriteSiteReportPdf(path, core_.Archive().SiteFolder(), day, core_.ClockSource().Now(), settingsFor, &error)) {
    return true;
  }
  QMessageBox::warning(this, windowTitle(), QString::fromUtf8("日報を保存できません: ") + error);
  return false;
}

// Asks for the day, then for the file; cancelling either dialog writes no report.
void TSiteForm::ChooseDayForReport() {
  QDialog dialog(this);
  dialog.setWindowTitle(QString::fromUtf8("全観測点の日報"));
  auto* date = new QDateEdit(&dialog);
  date->setObjectName("ReportDay");
  date->setCalendarPopup(true);
  date->setDisplayFormat(QStringLiteral("yyyy/MM/dd"));
  date->setAccessibleName(QString::fromUtf8("日付"));
  // Today comes from the core's clock, the one that also stamps the log, and not from the system
  // date.
  const DateTimeFields today = DecodeDateTime(core_.ClockSource().Now());
  date->setDate(QDate(today.Year, today.Month, today.Day));
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  auto* form = new QFormLayout(&dialog);
  form->addRow(QString::fromUtf8("日付(&D):"), date);
  form->addRow(buttons);
  connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  if (dialog.exec() != QDialog::Accepted) return;
  const QDate chosen = date->date();
  // Midnight at the start of the chosen day, used both for the report and for the suggested file
  // name.
  const DayCount day = EncodeDateTime({chosen.year(), chosen.month(), chosen.day(), 0, 0, 0, 0});
  // The dialog starts in the folder last saved to, else in the office's data folder: never in the
  // working folder, which is wherever the program happened to be started from.
  if (reportFolder_.isEmpty()) reportFolder_ = QString::fromStdU16String(core_.DataFolder().u16string());
  // For 5 March 2024 the suggested name ends in 20240305.pdf.
  const QString name = QFileDialog::getSaveFileName(
      this, QString::fromUtf8(kReportSaveTitle),
      QDir(reportFolder_).filePath(QString::fromUtf8("暑さ指数日報_全観測点_") + FromUtf8(FormatDateTime("yyyymmdd", day)) +
                                   QStringLiteral(".pdf")),
      QStringLiteral("PDF (*.pdf)"));
  if (name.isEmpty()) return;
  // Remembered before saving, so the next dialog starts in this folder even if the report could
  // not be written.
  reportFolder_ = QFileInfo(name).absolutePath();
  SaveSiteReport(day, name);
}

// Called after each paint of the table, and returns at once if no trace is open or nothing is
// waiting. Each line holds the station, the value's own time and the time of this call in
// milliseconds.
void TSiteForm::WriteTrace() {
  if (trace_ == nullptr || tracePending_.empty()) return;
  // Taken from the system clock, not the core's, and once for the batch, since one paint showed
  // all its values.
  const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                           std::chrono::system_clock::now().time_since_epoch())
                           .count();
  for (const auto& [station, time] : tracePending_) {
    std::fprintf(trace_, "%s %s %lld\n", station.c_str(), IsoLocalTime(time.Local, time.UtcOffsetMinutes).c_str(), ms);
  }
  // Flushed with each batch, so that a reader of the trace need not wait for the buffer to fill.
  std::fflush(trace_);
  // Emptied so that a later repaint, such as one from scrolling, does not write the same values
  // again.
  tracePending_.clear();
}

}  // namespace orb
