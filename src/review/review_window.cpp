/*
 * Shows the recorded days of a folder as a tree grouped by month and, for the day chosen there,
 * its chart, summary figures and journal, which can be saved as a day PDF, a month PDF or a CSV
 * line. Files are read on a small thread pool, and the results come back to the window's thread
 * through future watchers. The field chosen_ is the day asked for and shown_ the day whose data is
 * on screen, with -1 for none, and exports wait until the two have met. A request number marks
 * outdated day readings, which are dropped. Showing the window lists the files first and fills in
 * the marks later.
 */
#include "review/review_window.h"

#include <QComboBox>
#include <QDir>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <array>
#include <cmath>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "common/ansifile.h"
#include "common/clock.h"
#include "common/filewrite.h"
#include "common/numtext.h"
#include "mainwindow/trend_plot.h"
#include "polling/poll_cycle.h"
#include "review/month_report_pdf.h"
#include "review/report_pdf.h"
#include "windows/note_dialog.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Ordered from the highest threshold down, because ShowQuantity pairs these with the threshold
// ranges by index. Changing the order here alone would paint the bands in the wrong colours.
constexpr std::array<HeatLevel, 4> kBandLevels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                                  HeatLevel::Caution};

// The shelf's columns.
constexpr int kDayColumn = 0;
constexpr int kLevelColumn = 1;
constexpr int kHotColumn = 2;
// A day item keeps its day count; a month item has none.
constexpr int kDayRole = Qt::UserRole;
// A month item keeps year * 100 + month.
constexpr int kMonthRole = Qt::UserRole + 1;

// The threads that read day files: not Qt's global pool, which the painting of windows uses for
// its own short tasks and would then wait behind a long reading. Owned by the application, so
// that a reading still running at the end is waited for before the program's objects go.
QThreadPool& ReadingPool() {
  // A QPointer turns null when the application deletes the pool, so a later call under a new
  // application object makes a fresh one instead of using a dangling pointer.
  static QPointer<QThreadPool> pool;
  if (pool == nullptr) {
    pool = new QThreadPool(QCoreApplication::instance());
    pool->setObjectName(QStringLiteral("DayFileReading"));
    // Two threads let a chosen day be read while the longer shelf update runs. A month report
    // takes one of the same two, so further work queues behind it.
    pool->setMaxThreadCount(2);
  }
  return *pool;
}

// The whole-day key of shelf_: 45500.75 gives 45500. An integer key spares the map from comparing
// fractions.
long long WholeDay(DayCount day) { return static_cast<long long>(std::floor(day)); }

std::filesystem::path PathOf(const QString& name) {
#ifdef _WIN32
  // On Windows the wide string keeps characters outside the ANSI code page, such as the Japanese
  // default file names. A narrow string would be read in that code page.
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(name.toStdString());
#endif
}

// The save dialogs start in the last folder saved to in this run, else in Record/: never in
// the working folder, which is wherever the program happened to be started from.
QString& LastSaveFolder() {
  // Lives as long as the program and is shared by the three save dialogs. Empty means that no
  // dialog has been accepted yet in this run.
  static QString folder;
  return folder;
}

QString SaveStartPath(const std::filesystem::path& recordFolder, const QString& name) {
  // The record folder is made absolute here, since a relative one would be resolved against the
  // working folder.
  const QString folder = LastSaveFolder().isEmpty() ? QDir(FromUtf8(PathToUtf8(recordFolder))).absolutePath()
                                                    : LastSaveFolder();
  return QDir(folder).filePath(name);
}

QString RememberSaveFolder(const QString& chosen) {
  // A cancelled dialog returns an empty name, which must not wipe the remembered folder. The name
  // is passed through unchanged, so that the call can wrap the dialog directly.
  if (!chosen.isEmpty()) LastSaveFolder() = QFileInfo(chosen).absolutePath();
  return chosen;
}

QString IndexName(bool indoor) { return FromUtf8(MainQuantityName(indoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor)); }

}  // namespace

// Builds the widgets and connections but reads no file. RefreshDays does the first reading when
// the window is shown, so creating this window early costs little.
TReviewForm::TReviewForm(std::filesystem::path recordFolder, const HeatStressSettings& settings, std::string station,
                         const Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window),
      recordFolder_(std::move(recordFolder)),
      settings_(settings),
      station_(std::move(station)),
      clock_(clock) {
  setObjectName("ReviewForm");
  setWindowTitle(QString::fromUtf8("記録の振り返り"));
  resize(1040, 720);

  DayList = new QTreeWidget(this);
  DayList->setObjectName("DayList");
  DayList->setAccessibleName(QString::fromUtf8("記録のある日"));
  DayList->setAccessibleDescription(QString::fromUtf8("月ごとの記録のある日と、その日の最高レベル、WBGT28/気温31以上の時間"));
  DayList->setColumnCount(3);
  DayList->setHeaderLabels({QString::fromUtf8("日付"), QString::fromUtf8("最高"), QString::fromUtf8("28以上")});
  DayList->header()->setStretchLastSection(false);
  DayList->header()->setSectionResizeMode(kDayColumn, QHeaderView::Stretch);
  DayList->header()->setSectionResizeMode(kLevelColumn, QHeaderView::ResizeToContents);
  DayList->header()->setSectionResizeMode(kHotColumn, QHeaderView::ResizeToContents);
  DayList->setRootIsDecorated(true);
  DayList->setUniformRowHeights(true);
  DayList->setFixedWidth(330);

  ShelfStatus = new QLabel(this);
  ShelfStatus->setObjectName("ShelfStatus");
  ShelfStatus->setWordWrap(true);
  ShelfStatus->setFixedWidth(330);

  Quantity = new QComboBox(this);
  Quantity->setObjectName("Quantity");
  Quantity->setAccessibleName(QString::fromUtf8("表示する量"));
  Quantity->setAccessibleDescription(QString::fromUtf8("表示する量"));
  for (std::size_t q = 0; q < kMainQuantityCount; ++q)
    Quantity->addItem(FromUtf8(MainQuantityName(static_cast<MainQuantity>(q))));
  // Items were added in enum order, so an item's index is the MainQuantity value; ChooseQuantity
  // and ShowQuantity rely on this. The index is set before the signal is connected, because
  // ShowQuantity needs DayChart, which does not exist yet at this point.
  Quantity->setCurrentIndex(static_cast<int>(settings_.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor));

  DayChart = new TrendPlot(this);
  DayChart->setObjectName("DayChart");
  DayChart->setAccessibleName(QString::fromUtf8("日のグラフ"));
  // The chart has this one series, at index 0. ShowQuantity renames it and swaps its points rather
  // than adding others.
  DayChart->AddSeries(Quantity->currentText(), QColor(0, 110, 0), QString::fromUtf8("℃"));
  DayChart->setToolTip(QString::fromUtf8("ホイール/＋－: 拡大縮小　ドラッグ/←→: 移動　ダブルクリック/Home: 24時間"));

  PointerValue = new QLabel(this);
  PointerValue->setObjectName("PointerValue");
  // A label takes no keyboard focus by default. With it, the value can be reached by Tab, selected
  // and read aloud.
  PointerValue->setFocusPolicy(Qt::TabFocus);
  PointerValue->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);
  SetPointerText(QString::fromUtf8("--"));

  Summary = new QLabel(this);
  Summary->setObjectName("Summary");
  Summary->setWordWrap(true);
  Summary->setFocusPolicy(Qt::TabFocus);
  Summary->setTextInteractionFlags(Qt::TextSelectableByKeyboard | Qt::TextSelectableByMouse);

  ReportButton = new QPushButton(QString::fromUtf8("日報PDF..."), this);
  ReportButton->setObjectName("ReportButton");
  ReportButton->setAccessibleDescription(QString::fromUtf8("選んだ日の暑さ指数日報をPDFで保存"));
  MonthReportButton = new QPushButton(QString::fromUtf8("月報PDF..."), this);
  MonthReportButton->setObjectName("MonthReportButton");
  MonthReportButton->setAccessibleDescription(QString::fromUtf8("選んだ月 (または選んだ日の月) の暑さ指数月報をPDFで保存"));
  CsvButton = new QPushButton(QString::fromUtf8("集計CSV..."), this);
  CsvButton->setObjectName("CsvButton");
  CsvButton->setAccessibleDescription(QString::fromUtf8("選んだ日の集計を表計算用のCSVに1行追加"));
  FolderButton = new QPushButton(QString::fromUtf8("記録フォルダを開く"), this);
  FolderButton->setObjectName("FolderButton");
  FolderButton->setAccessibleDescription(QString::fromUtf8("記録ファイルのあるフォルダをファイルマネージャーで開く"));
  NoteButton = new QPushButton(QString::fromUtf8("対策を記録..."), this);
  NoteButton->setObjectName("NoteButton");
  NoteButton->setAccessibleDescription(QString::fromUtf8("選んだ日にとった対策を記録に残す (Ctrl+N)"));
  // The shortcut belongs to the button, so Ctrl+N does nothing while the button is disabled.
  NoteButton->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));

  JournalList = new QTreeWidget(this);
  JournalList->setObjectName("JournalList");
  JournalList->setAccessibleName(QString::fromUtf8("この日の出来事"));
  JournalList->setAccessibleDescription(QString::fromUtf8("警報、確認、対策の記録など、選んだ日の出来事"));
  JournalList->setColumnCount(6);
  JournalList->setHeaderLabels({QString::fromUtf8("時刻"), QString::fromUtf8("種別"), QString::fromUtf8("内容"),
                                QString::fromUtf8("値"), QString::fromUtf8("発生元"), QString::fromUtf8("記入者")});
  JournalList->setRootIsDecorated(false);
  JournalList->setUniformRowHeights(true);
  JournalList->header()->setStretchLastSection(false);
  // The content column, 2, is left out here because it stretches to take whatever width the fitted
  // columns leave over.
  for (int column : {0, 1, 3, 4, 5}) JournalList->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
  JournalList->header()->setSectionResizeMode(2, QHeaderView::Stretch);

  auto* top = new QHBoxLayout;
  auto* caption = new QLabel(QString::fromUtf8("表示する量(&Q):"), this);
  // The buddy gives the caption's mnemonic, Alt+Q, a widget to move the focus to; the other two
  // captions work the same way.
  caption->setBuddy(Quantity);
  top->addWidget(caption);
  top->addWidget(Quantity);
  top->addStretch(1);
  top->addWidget(ReportButton);
  top->addWidget(MonthReportButton);
  top->addWidget(CsvButton);
  top->addWidget(FolderButton);
  top->addWidget(NoteButton);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(DayChart, 3);
  right->addWidget(PointerValue);
  right->addWidget(Summary);
  auto* journalCaption = new QLabel(QString::fromUtf8("この日の出来事(&E):"), this);
  journalCaption->setBuddy(JournalList);
  right->addWidget(journalCaption);
  right->addWidget(JournalList, 2);
  auto* left = new QVBoxLayout;
  auto* listCaption = new QLabel(QString::fromUtf8("記録のある日(&D):"), this);
  listCaption->setBuddy(DayList);
  left->addWidget(listCaption);
  left->addWidget(DayList, 1);
  left->addWidget(ShelfStatus);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  setTabOrder(DayList, Quantity);
  setTabOrder(Quantity, DayChart);
  setTabOrder(DayChart, PointerValue);
  setTabOrder(PointerValue, Summary);
  setTabOrder(Summary, ReportButton);
  setTabOrder(ReportButton, CsvButton);
  setTabOrder(CsvButton, FolderButton);
  setTabOrder(FolderButton, NoteButton);
  setTabOrder(NoteButton, JournalList);
  // Comes after the chain above on purpose: it takes the month button out of its old place and
  // puts it between ReportButton and CsvButton, matching the order on screen.
  setTabOrder(ReportButton, MonthReportButton);

  // Runs for the user's moves and for ChooseDay, but not while FillShelf rebuilds the tree, as
  // signals are blocked there. The month button is updated before the early return, because a
  // month item is enough for a month report.
  connect(DayList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
    MonthReportButton->setEnabled(ChosenMonth().has_value());
    // A month only groups its days; the chosen day stays.
    if (item == nullptr || !item->data(kDayColumn, kDayRole).isValid()) return;
    const DayCount day = item->data(kDayColumn, kDayRole).toDouble();
    // Going from a day to its month and back makes the same day current again; it needs no second
    // reading.
    if (day == chosen_) return;
    chosen_ = day;
    StartDayRead();
  });
  // The watchers live in this window's thread, so these slots may touch widgets and fields without
  // locks.
  connect(&dayWatcher_, &QFutureWatcher<std::shared_ptr<DayLoad>>::finished, this, [this] { DayRead(); });
  connect(&shelfWatcher_, &QFutureWatcher<std::shared_ptr<ShelfUpdate>>::finished, this, [this] { ShelfUpdated(); });
  connect(Quantity, &QComboBox::currentIndexChanged, this, [this] { ShowQuantity(); });
  connect(DayChart, &TrendPlot::pointerValue, this, [this](double, const QString& text) { SetPointerText(text); });
  connect(ReportButton, &QPushButton::clicked, this, [this] {
    // The name offered carries the date of shown_, so there must be a day on screen first.
    // SaveReportPdf tests the same again, since the dialog runs an event loop in which a reading
    // can start.
    if (DayLoading() || shown_ < 0) return;
    const QString name = RememberSaveFolder(QFileDialog::getSaveFileName(
        this, ReportButton->text(),
        SaveStartPath(recordFolder_, QString::fromUtf8("暑さ指数日報_") + FromUtf8(FormatDateTime("yyyymmdd", shown_)) +
                                         QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)")));
    if (!name.isEmpty()) SaveReportPdf(name);
  });
  // Needs no loaded day, unlike the other two exports: the month's files are read separately once
  // a name is chosen.
  connect(MonthReportButton, &QPushButton::clicked, this, [this] {
    const std::optional<YearMonth> month = ChosenMonth();
    if (!month) return;
    const QString name = RememberSaveFolder(QFileDialog::getSaveFileName(
        this, MonthReportButton->text(),
        SaveStartPath(recordFolder_, QString::fromUtf8("暑さ指数月報_") +
                                         QString::asprintf("%04d%02d", month->Year, month->Month) + QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)")));
    if (!name.isEmpty()) SaveMonthReportPdf(*month, name);
  });
  connect(CsvButton, &QPushButton::clicked, this, [this] {
    if (DayLoading() || shown_ < 0) return;
    // An existing file is merged with the new line and not discarded, so a question about
    // overwriting it would mislead.
    const QString name = RememberSaveFolder(QFileDialog::getSaveFileName(
        this, CsvButton->text(), SaveStartPath(recordFolder_, QString::fromUtf8("暑さ指数集計.csv")),
        QStringLiteral("CSV (*.csv)"), nullptr, QFileDialog::DontConfirmOverwrite));
    if (!name.isEmpty()) SaveSummaryCsv(name);
  });
  connect(FolderButton, &QPushButton::clicked, this, [this] { OpenRecordFolder(); });
  connect(NoteButton, &QPushButton::clicked, this, [this] { OpenNoteDialog(); });
  // DayRead enables the report and CSV buttons once a day's figures are in, FillShelf sets the
  // month button, and StartDayRead or SetJournalWriter the note button.
  ReportButton->setEnabled(false);
  MonthReportButton->setEnabled(false);
  CsvButton->setEnabled(false);
  NoteButton->setEnabled(false);
  // The arrow keys walk the shelf as soon as the window opens.
  DayList->setFocus();
  // The days are listed when the window is shown, not at the program's start.
}

// Only raises a flag and does not wait, so closing stays quick. The worker holds its own share of
// the flag, which therefore outlives this object if need be.
TReviewForm::~TReviewForm() {
  // A shelf update still running stops at its next file; its result and a day's reading are
  // dropped with their watchers.
  cancel_->store(true);
}

// Lists again at each showing, so files added or removed while the window was hidden are noticed.
void TReviewForm::showEvent(QShowEvent* event) {
  RefreshDays();
  QWidget::showEvent(event);
}

// The order matters: the chosen day is settled first, so that FillShelf can make its item current,
// and shown_ is reset before StartDayRead, which would otherwise leave the old figures standing.
void TReviewForm::RefreshDays() {
  // Names only, at once; the figures of the marks come from the shelf's update.
  days_ = ListRecordedDays(recordFolder_);
  // A chosen day that is no longer listed is given up, so that a day still present can be picked
  // below.
  if (chosen_ >= 0 && std::none_of(days_.begin(), days_.end(), [this](const RecordedDay& d) { return d.Day == chosen_; }))
    chosen_ = -1;
  // Runs at the first opening or when the chosen day has gone; otherwise the user's choice
  // survives the refresh. The bound passed on is tomorrow, the same that FillShelf gives to
  // GroupShelf.
  if (chosen_ < 0 && !days_.empty()) {
    std::vector<DayCount> listed;
    for (const RecordedDay& d : days_) listed.push_back(d.Day);
    chosen_ = FirstDayToOpen(listed, DayOf(clock_.Now()) + 1);
  }
  FillShelf();
  shown_ = -1;  // today's file grows: the chosen day is read again
  if (chosen_ >= 0) StartDayRead();
  else ShowNoDay();
  StartShelfUpdate();
}

// The fields are emptied before ShowJournal and ShowQuantity run, because both draw from them. A
// day reading still under way is dropped in DayRead, as its day no longer equals chosen_.
void TReviewForm::ShowNoDay() {
  // Every day file is gone (or none was ever written): nothing of a day shown before stands.
  contents_ = {};
  ordered_.clear();
  figures_ = {};
  journal_ = {};
  ShowJournal();
  ShowQuantity();
  const QString text = QString::fromUtf8("記録のある日がありません");
  Summary->setText(text);
  Summary->setAccessibleName(text);
  ReportButton->setEnabled(false);
  CsvButton->setEnabled(false);
  NoteButton->setEnabled(false);
}

// Rebuilds the whole tree from days_, using figures kept in shelf_ from the last update where
// there are some. Days without figures get a pending mark, which ShelfUpdated fills in later.
void TReviewForm::FillShelf() {
  // Clearing the tree and setting the current item would otherwise fire currentItemChanged, whose
  // handler could change chosen_ and start a reading in the middle of the rebuild.
  const QSignalBlocker block(DayList);
  DayList->clear();
  std::vector<ShelfDay> listed;
  listed.reserve(days_.size());
  for (const RecordedDay& d : days_) {
    const auto known = shelf_.find(WholeDay(d.Day));
    if (known != shelf_.end()) listed.push_back(known->second);
    else listed.push_back({d.Day, d.Path, {}, {}, false});
  }
  QTreeWidgetItem* chosenItem = nullptr;
  const ShelfGroups groups = GroupShelf(listed, DayOf(clock_.Now()) + 1);
  for (const ShelfMonth& month : groups.Months) {
    auto* monthItem = new QTreeWidgetItem(DayList);
    monthItem->setText(kDayColumn, QString::number(month.Year) + QString::fromUtf8("年") + QString::number(month.Month) +
                                       QString::fromUtf8("月 (") + QString::number(month.Days.size()) +
                                       QString::fromUtf8("日)"));
    monthItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    // July 2024 becomes 202407, which ChosenMonth splits again with / 100 and % 100.
    monthItem->setData(kDayColumn, kMonthRole, month.Year * 100 + month.Month);
    // Points into groups, which outlives the loop. Until an update has finished, a month's mark
    // may cover just part of its days.
    std::vector<const ShelfDay*> summarized;
    for (const ShelfDay& day : month.Days) {
      auto* item = new QTreeWidgetItem(monthItem);
      item->setText(kDayColumn, DayTitle(day.Day));
      item->setData(kDayColumn, kDayRole, day.Day);
      MarkDay(item, day.Summarized ? &day : nullptr);
      if (day.Summarized) summarized.push_back(&day);
      if (day.Day == chosen_) chosenItem = item;
    }
    MarkMonth(monthItem, summarized);
    monthItem->setExpanded(false);
  }
  if (!groups.Ahead.empty()) {
    // Files dated after tomorrow: a clock that was set wrong, or a file copied in. Listed apart.
    auto* aheadItem = new QTreeWidgetItem(DayList);
    const QString title = QString::fromUtf8("日付が明日より先の記録 (") + QString::number(groups.Ahead.size()) +
                          QString::fromUtf8("日)");
    aheadItem->setText(kDayColumn, title);
    aheadItem->setToolTip(kDayColumn, QString::fromUtf8("時計の誤りか、ほかから写したファイルです"));
    // Carries neither role: the selection handler therefore leaves the chosen day alone, and
    // ChosenMonth finds no month for it.
    aheadItem->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    for (const ShelfDay& day : groups.Ahead) {
      auto* item = new QTreeWidgetItem(aheadItem);
      item->setText(kDayColumn, DayTitle(day.Day));
      item->setData(kDayColumn, kDayRole, day.Day);
      MarkDay(item, day.Summarized ? &day : nullptr);
      if (day.Day == chosen_) chosenItem = item;
    }
    aheadItem->setExpanded(false);
  }
  if (chosenItem != nullptr) {
    // Groups are collapsed when built, so the one holding the chosen day is opened to keep that
    // day in view.
    chosenItem->parent()->setExpanded(true);
    DayList->setCurrentItem(chosenItem);
  }
  // Set by hand because the selection handler, which normally does this, was blocked during the
  // rebuild.
  MonthReportButton->setEnabled(ChosenMonth().has_value());
  ShowShelfStatus();
}

// The number of days comes from the file listing, so it is right even while the figures are still
// being gathered.
void TReviewForm::ShowShelfStatus() {
  QString status = QString::fromUtf8("記録 ") + QString::number(days_.size()) + QString::fromUtf8("日");
  if (shelfRunning_) status += QString::fromUtf8("　集計中…");
  // The shelf is whole without its index; only the next opening is slower.
  if (!lastShelf_.IndexProblem.empty())
    status += QString::fromUtf8("　索引を保存できません: ") + FromUtf8(lastShelf_.IndexProblem);
  ShelfStatus->setText(status);
  ShelfStatus->setAccessibleName(status);
}

// Writes one day's marks, from FillShelf and again from ShelfUpdated on the same item. A null day
// means that its figures are not known yet.
void TReviewForm::MarkDay(QTreeWidgetItem* item, const ShelfDay* day) {
  if (day == nullptr) {
    // Not read yet: no mark rather than a guess.
    item->setText(kLevelColumn, QString::fromUtf8("…"));
    item->setText(kHotColumn, QString());
    item->setToolTip(kDayColumn, QString::fromUtf8("読み込み中"));
    return;
  }
  const DaySummary& s = day->Summary;
  // The level is worked out from the summary with the current settings, not stored with it, so
  // changed thresholds take effect at the next marking.
  const std::optional<HeatLevel> level = HighestLevel(s, settings_);
  if (level) {
    // The level's name on its colour: never the colour alone.
    const Rgb bg = HeatLevelBackground(*level);
    const Rgb fg = HeatLevelText(*level);
    item->setText(kLevelColumn, FromUtf8(HeatLevelName(*level)));
    item->setBackground(kLevelColumn, QColor(bg.R, bg.G, bg.B));
    item->setForeground(kLevelColumn, QColor(fg.R, fg.G, fg.B));
  } else {
    // A day that was read but yields no level shows dashes, which sets it apart from the ellipsis
    // of a day still to be read. The empty brushes clear colours left by an earlier marking.
    item->setText(kLevelColumn, QString::fromUtf8("--"));
    item->setBackground(kLevelColumn, QBrush());
    item->setForeground(kLevelColumn, QBrush());
  }
  const int hot = s.HotMinutesFor(settings_.UseIndoor);
  item->setText(kHotColumn, FromUtf8(HoursMinutesText(hot)));
  const std::optional<double> wbgt = s.MaxWbgtFor(settings_.UseIndoor);
  QString tip = QString::fromUtf8("最高 ") + IndexName(settings_.UseIndoor) + ' ' +
                (wbgt ? FromUtf8(FormatFixed(*wbgt, 1)) + QString::fromUtf8(" ℃") : QStringLiteral("--")) +
                QString::fromUtf8("　最高気温 ") +
                (s.MaxAirTemp ? FromUtf8(FormatFixed(*s.MaxAirTemp, 1)) + QString::fromUtf8(" ℃") : QStringLiteral("--")) +
                QString::fromUtf8("　WBGT28/気温31以上 ") + FromUtf8(HoursMinutesText(hot)) +
                QString::fromUtf8("　記録 ") + QString::number(s.Rows) + QString::fromUtf8("分");
  // Put on all three columns, which also replaces the reading-in-progress tip on the first one.
  for (int column : {kDayColumn, kLevelColumn, kHotColumn}) item->setToolTip(column, tip);
}

void TReviewForm::MarkMonth(QTreeWidgetItem* item, const std::vector<const ShelfDay*>& days) {
  std::optional<double> highest;
  int hot = 0;
  for (const ShelfDay* day : days) {
    const std::optional<double> wbgt = day->Summary.MaxWbgtFor(settings_.UseIndoor);
    if (wbgt && (!highest || *wbgt > *highest)) highest = wbgt;
    hot += day->Summary.HotMinutesFor(settings_.UseIndoor);
  }
  if (highest) {
    const HeatLevel level = LevelOf(*highest, settings_);
    const Rgb bg = HeatLevelBackground(level);
    const Rgb fg = HeatLevelText(level);
    item->setText(kLevelColumn, FromUtf8(HeatLevelName(level)));
    item->setBackground(kLevelColumn, QColor(bg.R, bg.G, bg.B));
    item->setForeground(kLevelColumn, QColor(fg.R, fg.G, fg.B));
  }
  // With no summarized day the cell stays untouched, rather than showing a zero that would read as
  // a cool month.
  if (!days.empty()) item->setText(kHotColumn, FromUtf8(HoursMinutesText(hot)));
}

// Searches the second level of the tree, so days in the group dated ahead are found too. Returns
// null for a day that is not listed.
QTreeWidgetItem* TReviewForm::ItemOfDay(DayCount day) const {
  for (int m = 0; m < DayList->topLevelItemCount(); ++m) {
    QTreeWidgetItem* month = DayList->topLevelItem(m);
    for (int d = 0; d < month->childCount(); ++d) {
      QTreeWidgetItem* item = month->child(d);
      // An exact comparison of doubles works here because the item stores the listed value itself,
      // without rounding.
      if (item->data(kDayColumn, kDayRole).toDouble() == day) return item;
    }
  }
  return nullptr;
}

// At most one update runs at a time. Requests made meanwhile merge into one flag, so three
// refreshes during a run cause a single further run.
void TReviewForm::StartShelfUpdate() {
  if (shelfRunning_) {
    shelfAgain_ = true;
    return;
  }
  shelfRunning_ = true;
  // Cleared as the run starts: a request set from here on may concern files this run has already
  // passed.
  shelfAgain_ = false;
  // Everything the worker needs is its own: the window may be gone before it ends.
  const std::filesystem::path folder = recordFolder_;
  // A copy of the shared pointer, not of the flag: the destructor's store reaches the worker, and
  // the flag stays valid after the window has gone.
  const std::shared_ptr<std::atomic<bool>> cancel = cancel_;
  shelfWatcher_.setFuture(QtConcurrent::run(&ReadingPool(), [folder, cancel] {
    return std::make_shared<ShelfUpdate>(UpdateShelf(folder, cancel.get()));
  }));
  ShowShelfStatus();
}

// Takes over a finished update, or drops it and starts again when a refresh came in during the
// run. shelfRunning_ is cleared first, or StartShelfUpdate would merely note another request and
// return.
void TReviewForm::ShelfUpdated() {
  shelfRunning_ = false;
  const std::shared_ptr<ShelfUpdate> update = shelfWatcher_.result();
  if (shelfAgain_ || update == nullptr || update->Cancelled) {
    StartShelfUpdate();
    return;
  }
  lastShelf_ = *update;
  // Emptied before refilling, so that figures of days whose files have gone do not linger.
  shelf_.clear();
  for (const ShelfDay& day : update->Days)
    if (day.Summarized) shelf_[WholeDay(day.Day)] = day;
  // The marks into the items already listed; the tree keeps its expansion and current item.
  for (int m = 0; m < DayList->topLevelItemCount(); ++m) {
    QTreeWidgetItem* month = DayList->topLevelItem(m);
    // Holds pointers to the map's elements, which stay valid because nothing is added to or
    // removed from shelf_ while the items are marked.
    std::vector<const ShelfDay*> summarized;
    for (int d = 0; d < month->childCount(); ++d) {
      QTreeWidgetItem* item = month->child(d);
      const auto known = shelf_.find(WholeDay(item->data(kDayColumn, kDayRole).toDouble()));
      const ShelfDay* day = known != shelf_.end() ? &known->second : nullptr;
      MarkDay(item, day);
      if (day != nullptr) summarized.push_back(day);
    }
    MarkMonth(month, summarized);
  }
  ShowShelfStatus();
  emit ShelfShown();
}

// Starts a reading of chosen_. The request number rises first, because ReadChosenDay copies it
// into the job and a job already running must become outdated.
void TReviewForm::StartDayRead() {
  ++dayRequest_;
  // A note needs just a writer and a chosen day, so it can be added while the day is still being
  // read.
  NoteButton->setEnabled(journalWriter_ != nullptr && chosen_ >= 0);
  ShowReadingDay();
  ReadChosenDay();
}

void TReviewForm::ReadChosenDay() {
  // Quick moves through the list thus skip days. If day A runs as request 5 and the user passes B
  // (6) to reach C (7), A ends with 5, is dropped, and C is read; B is never read.
  if (dayRunning_) return;  // the day chosen now is read when the running reading ends
  const auto it = std::find_if(days_.begin(), days_.end(), [this](const RecordedDay& d) { return d.Day == chosen_; });
  if (it == days_.end()) return;
  dayRunning_ = true;
  // Today counts its missing minutes up to now; a past day has all of them.
  const DayCount now = clock_.Now();
  const DayCount day = chosen_;
  // A day ahead of now gets 0 minutes, so none of its minutes is due yet. 1440 is a full day, 24 *
  // 60.
  const int dayMinutes = DayOf(now) == day ? MinuteOfDay(now) : (day > now ? 0 : 1440);
  const std::filesystem::path path = it->Path;
  const std::filesystem::path journalPath = JournalFilePath(recordFolder_, day);
  // The job works on copies of the settings and paths and touches no field of the window, which
  // may change or be destroyed while it runs.
  const HeatStressSettings settings = settings_;
  const int request = dayRequest_;
  dayWatcher_.setFuture(QtConcurrent::run(&ReadingPool(), [path, journalPath, day, settings, dayMinutes, request] {
    auto load = std::make_shared<DayLoad>();
    load->Request = request;
    load->Day = day;
    load->UseIndoor = settings.UseIndoor;
    // The thresholds travel with the result, so that DayRead can tell whether the figures still
    // match the settings in force.
    std::copy(std::begin(settings.Thresholds), std::end(settings.Thresholds), load->Thresholds);
    load->Contents = ReadDayFile(path, day);
    // Each step feeds the next: the lines read are put in order, and the figures are computed from
    // the ordered minutes.
    load->Ordered = DayMinutesInOrder(day, load->Contents.Minutes);
    load->Figures = ComputeDayReport(day, load->Ordered, load->Contents.SkippedLines, settings, dayMinutes);
    load->Journal = ReadJournal(journalPath, day);
    // A file of the same rows written again and again keeps only one day's minutes in memory.
    load->Contents.Minutes = load->Ordered;
    return load;
  }));
}

// Accepts a reading when its request, day and settings are still the current ones, and then fills
// the whole right side of the window. Otherwise it starts the reading that had to wait.
void TReviewForm::DayRead() {
  // Must come before ReadChosenDay below, which returns at once while this flag is set.
  dayRunning_ = false;
  std::shared_ptr<DayLoad> load = dayWatcher_.result();
  const bool sameSettings = load != nullptr && load->UseIndoor == settings_.UseIndoor &&
                            std::equal(std::begin(load->Thresholds), std::end(load->Thresholds),
                                       std::begin(settings_.Thresholds));
  if (load == nullptr || load->Request != dayRequest_ || load->Day != chosen_ || !sameSettings) {
    // Read for a day no longer chosen (or before the list was refreshed, or by settings since
    // changed): dropped, and the day chosen now is read.
    if (chosen_ >= 0) ReadChosenDay();
    return;
  }
  contents_ = std::move(load->Contents);
  ordered_ = std::move(load->Ordered);
  figures_ = load->Figures;
  journal_ = std::move(load->Journal);
  // From here on the exports have a day to work with. It is set after the four data fields, so
  // that shown_ never names a day whose data is not yet in place.
  shown_ = chosen_;
  // A DayCount counts in days, so adding 1.0 spans midnight to midnight.
  DayChart->SetRange(shown_, shown_ + 1.0);
  ShowQuantity();

  // Named after the index the figures were computed with, not after the quantity picked for the
  // chart.
  const QString index = IndexName(figures_.UseIndoor);
  QString text = DayTitle(shown_) + QString::fromUtf8("　最高 ") + index + ' ' +
                 (figures_.MaxWbgt ? FromUtf8(FormatFixed(*figures_.MaxWbgt, 1)) + QString::fromUtf8(" ℃ (") +
                                         FromUtf8(FormatDateTime("hh:nn", figures_.MaxWbgtTime)) + ')'
                                   : QStringLiteral("--"));
  text += QString::fromUtf8("　最高気温 ") +
          (figures_.MaxAirTemp ? FromUtf8(FormatFixed(*figures_.MaxAirTemp, 1)) + QString::fromUtf8(" ℃ (") +
                                     FromUtf8(FormatDateTime("hh:nn", figures_.MaxAirTempTime)) + ')'
                               : QStringLiteral("--"));
  text += QString::fromUtf8("　WBGT28/気温31以上 連続最長 ") + FromUtf8(HoursMinutesText(figures_.LongestContinuousHot)) +
          QString::fromUtf8(" / 合計 ") + FromUtf8(HoursMinutesText(figures_.TotalHot));
  if (figures_.ContinuousLimitReached()) text += QString::fromUtf8("　連続1時間に到達");
  if (figures_.DailyLimitPassed()) text += QString::fromUtf8("　4時間を超過");
  text += QString::fromUtf8("　欠測 ") + QString::number(figures_.MissingMinutes) + QString::fromUtf8("分");
  // Mentioned just when there are some, so that an intact file gives a shorter line.
  if (contents_.SkippedLines > 0)
    text += QString::fromUtf8("　読めない行 ") + QString::number(contents_.SkippedLines);
  Summary->setText(text);
  Summary->setAccessibleName(text);
  ReportButton->setEnabled(true);
  CsvButton->setEnabled(true);
  ShowJournal();
  // Sent last, so that a listener finds the texts, chart and buttons already in their final state.
  emit DayShown(shown_);
}

void TReviewForm::ShowReadingDay() {
  // Nothing of the day shown before stands for the day being read.
  if (shown_ == chosen_) return;
  shown_ = -1;
  contents_ = {};
  ordered_.clear();
  figures_ = {};
  journal_ = {};
  ShowJournal();
  // The chart moves to the new day at once, empty, so that its time axis already agrees with the
  // title.
  DayChart->SetRange(chosen_, chosen_ + 1.0);
  ShowQuantity();
  const QString text = DayTitle(chosen_) + QString::fromUtf8("　読み込み中…");
  Summary->setText(text);
  Summary->setAccessibleName(text);
  ReportButton->setEnabled(false);
  CsvButton->setEnabled(false);
}

// Selects a day as a click would: the change of current item starts the reading through the
// connected handler. True means that the day is listed, not that it is loaded; DayShown tells
// that. Choosing the day already chosen starts no reading.
bool TReviewForm::ChooseDay(DayCount day) {
  QTreeWidgetItem* item = ItemOfDay(day);
  if (item == nullptr) return false;
  item->parent()->setExpanded(true);
  DayList->setCurrentItem(item);
  return true;
}

void TReviewForm::ChooseQuantity(MainQuantity quantity) { Quantity->setCurrentIndex(static_cast<int>(quantity)); }

// Redraws the chart from ordered_ without touching a file, so switching the quantity is immediate.
// With no minutes loaded it leaves an empty chart that still has the right name and unit.
void TReviewForm::ShowQuantity() {
  // A combo box without a selection reports -1, which is raised to the first quantity before the
  // cast.
  const auto quantity = static_cast<MainQuantity>(std::max(0, Quantity->currentIndex()));
  std::vector<TrendPlot::Band> bands;
  // The thresholds are WBGT values, so bands behind another quantity would mean nothing. The empty
  // list is still passed on, which removes bands drawn before.
  if (quantity == MainQuantity::WbgtOutdoor || quantity == MainQuantity::WbgtIndoor) {
    const double* t = settings_.Thresholds;
    // With thresholds 31, 28, 25 and 21 the bands run from 31 up, 28 to 31, 25 to 28 and 21 to 25,
    // and below 21 there is none. 1e9 stands for no upper limit. The values must descend, or a
    // band would be upside down.
    const std::array<std::pair<double, double>, 4> ranges = {{{t[0], 1e9}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
    for (std::size_t i = 0; i < kBandLevels.size(); ++i) {
      const Rgb c = HeatLevelBackground(kBandLevels[i]);
      // An alpha of 60 out of 255 tints the background and leaves the curve readable.
      bands.push_back({ranges[i].first, ranges[i].second, QColor(c.R, c.G, c.B, 60)});
    }
  }
  DayChart->SetBands(std::move(bands));
  // The one series takes the chosen quantity's name and unit.
  DayChart->RenameSeries(0, FromUtf8(MainQuantityName(quantity)), FromUtf8(MainQuantityUnit(quantity)));
  DayChart->SetDescriptionTitle(chosen_ >= 0 ? DayTitle(chosen_) : QString());
  DayChart->SetSeriesPoints(0, DayChartPoints(ordered_, quantity));
}

void TReviewForm::SetPointerText(const QString& text) {
  PointerValue->setText(QString::fromUtf8("カーソル位置: ") + text);
  // A screen reader reads the value from the name, as it does for the main window's read-outs.
  PointerValue->setAccessibleName(PointerValue->text());
}

// Writes the report from the data on screen, without reading the files again. On failure it shows
// the reason and returns false, and a call made before a day is loaded fails in the same way.
bool TReviewForm::SaveReportPdf(const QString& path) {
  if (DayLoading() || shown_ < 0) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8("日報を保存できません: 日の記録を読み込み中です"));
    return false;
  }
  QString error;
  DayReportExtras extras;
  extras.Events = DayReportEvents(shown_, journal_.Events);
  extras.ProgramVersion = QString::fromUtf8(kVersionText);
  // The sensor's identity is taken from the day's journal, so it describes the sensor recorded
  // then, not the one connected now.
  extras.Sensor = FromUtf8(DaySensorIdentity(journal_.Events));
  extras.MadeAt = clock_.Now();
  if (WriteDayReportPdf(path, FromUtf8(station_), figures_, ordered_, settings_, extras, &error)) return true;
  QMessageBox::warning(this, windowTitle(), QString::fromUtf8("日報を保存できません: ") + error);
  return false;
}

// Follows the tree's current item, not chosen_: with a month heading selected the chosen day may
// lie in another month. For a day it is that day's month, also in the group dated ahead.
std::optional<YearMonth> TReviewForm::ChosenMonth() const {
  const QTreeWidgetItem* item = DayList->currentItem();
  if (item == nullptr) return std::nullopt;
  if (item->data(kDayColumn, kDayRole).isValid()) return MonthOf(item->data(kDayColumn, kDayRole).toDouble());
  if (!item->data(kDayColumn, kMonthRole).isValid()) return std::nullopt;
  const int month = item->data(kDayColumn, kMonthRole).toInt();
  return YearMonth{month / 100, month % 100};
}

// Returns at once; the outcome is announced by MonthReportSaved, after a warning if the writing
// failed.
void TReviewForm::SaveMonthReportPdf(const YearMonth& month, const QString& path) {
  // A month of long days is many megabytes: read on a reading thread, never on the one that polls;
  // the page is drawn here once the figures are in.
  const std::filesystem::path folder = recordFolder_;
  const HeatStressSettings settings = settings_;
  // Taken once and used for both the figures and the page, so that a report made around midnight
  // does not mix two dates.
  const DayCount now = clock_.Now();
  // Each report has its own watcher, so a second one can be asked for while the first is being
  // read. As a child of the window it goes with it, and then no PDF is written.
  auto* watcher = new QFutureWatcher<MonthReport>(this);
  // Connected before the future is set, so that a job that ends at once cannot finish unnoticed.
  // Settings and time are captured to match those used by the job.
  connect(watcher, &QFutureWatcher<MonthReport>::finished, this, [this, watcher, path, settings, now] {
    // Deferred deletion, because the watcher is still sending this signal and its result is read
    // below.
    watcher->deleteLater();
    QString error;
    const bool ok = WriteMonthReportPdf(path, {FromUtf8(station_), settings, watcher->result()}, now, &error);
    if (!ok) QMessageBox::warning(this, windowTitle(), QString::fromUtf8("月報を保存できません: ") + error);
    emit MonthReportSaved(path, ok);
  });
  watcher->setFuture(QtConcurrent::run(&ReadingPool(), [folder, month, settings, now] {
    return ComputeMonthReport(folder, month, settings, now);
  }));
}

// Adds the shown day's line to a summary file, creating the file if there is none. The failures
// thrown inside the try block end in one warning and a false return.
bool TReviewForm::SaveSummaryCsv(const QString& path) {
  if (DayLoading() || shown_ < 0) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8("集計を保存できません: 日の記録を読み込み中です"));
    return false;
  }
  const std::filesystem::path file = PathOf(path);
  try {
    // A day saved again replaces its line: the file is read, merged and written whole.
    std::string existing;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("通常のファイルではありません");
      // A summary holds a line a day: years of them stay far below this.
      constexpr std::uintmax_t kLargestSummary = 16u << 20;
      // 16 MiB, a limit that keeps a wrongly picked large file from being loaded into memory. If
      // the size cannot be had, file_size gives the largest possible value, so that case is
      // refused here too.
      if (std::filesystem::file_size(file, ec) > kLargestSummary) throw std::runtime_error("集計ファイルが大きすぎます");
      // Binary mode hands the bytes over as they are; text mode on Windows would alter the line
      // ends before the merge.
      std::ifstream in(file, std::ios::binary);
      if (!in) throw std::runtime_error("読み込めません");
      existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) throw std::runtime_error("読み込めません");
    }
    // For a new file the existing text is empty, and the merge starts from nothing.
    ReplaceFileContents(file, MergeDayReportCsv(existing, figures_, station_));
    return true;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8("集計を保存できません: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

bool TReviewForm::OpenRecordFolder() {
  const QString folder = FromUtf8(PathToUtf8(recordFolder_));
  std::error_code ec;
  // Tested first, so that a missing folder gets its own message and is not blamed on the file
  // manager.
  if (!std::filesystem::is_directory(recordFolder_, ec)) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8("記録フォルダがありません: ") + folder);
    return false;
  }
  if (QDesktopServices::openUrl(QUrl::fromLocalFile(folder))) return true;
  QMessageBox::warning(this, windowTitle(),
                       QString::fromUtf8("記録フォルダを開けません (ファイルマネージャーが見つかりません): ") + folder);
  return false;
}

// An empty function switches notes off. The button's condition is the same as in StartDayRead, so
// it does not matter whether the writer or the day is set first.
void TReviewForm::SetJournalWriter(std::function<void(const JournalEvent&)> write) {
  journalWriter_ = std::move(write);
  NoteButton->setEnabled(journalWriter_ != nullptr && chosen_ >= 0);
}

void TReviewForm::OpenNoteDialog() {
  // Guards the call for callers other than the button, which is disabled in the same two cases.
  if (journalWriter_ == nullptr || chosen_ < 0) return;
  TNoteDialog::Open(this, clock_, chosen_, journal_source::kReview, [this](const JournalEvent& event) {
    // Written before the reading starts, so that the new entry can appear in the journal read
    // back.
    journalWriter_(event);
    // The day is read again, journal and all, off this thread; DayShown says when.
    if (chosen_ >= 0) StartDayRead();
  });
}

// Fills the list and the chart's time marks from journal_ in one pass, so the two agree. It is
// also called with an empty journal, to clear both.
void TReviewForm::ShowJournal() {
  JournalList->clear();
  std::vector<TrendPlot::TimeMark> marks;
  for (const JournalEvent& e : journal_.Events) {
    auto* item = new QTreeWidgetItem(JournalList);
    item->setText(0, FromUtf8(FormatDateTime("hh:nn:ss", e.Time)));
    item->setText(1, FromUtf8(JournalKindLabel(e.Kind)));
    QString text = FromUtf8(e.Text);
    // An entry that carries its own time of writing shows it after the text, since the first
    // column gives the time of the event.
    if (e.Written) text += QString::fromUtf8(" (") + FromUtf8(FormatDateTime("yyyy/mm/dd hh:nn", *e.Written)) +
                          QString::fromUtf8(" 記入)");
    item->setText(2, text);
    item->setToolTip(2, text);
    item->setText(3, FromUtf8(e.Value));
    item->setText(4, FromUtf8(e.Source));
    item->setText(5, FromUtf8(e.Person));
    // Alarms and notes get a mark in the chart, in the colour of their kind in the list. Other
    // events appear in the list alone.
    if (IsAlarmKind(e.Kind)) {
      marks.push_back({e.Time, QColor(200, 0, 0), QString::fromUtf8("警報")});
      item->setForeground(1, QColor(200, 0, 0));
    } else if (e.Kind == journal_kind::kNote) {
      marks.push_back({e.Time, QColor(0, 70, 200), QString::fromUtf8("対策")});
      item->setForeground(1, QColor(0, 70, 200));
    }
  }
  // Lines that could not be read are counted in a last row of their own, so that a gap in the
  // journal does not pass for a quiet day.
  if (journal_.SkippedLines > 0) {
    auto* item = new QTreeWidgetItem(JournalList);
    item->setText(2, QString::fromUtf8("読めない行 ") + QString::number(journal_.SkippedLines));
  }
  DayChart->SetTimeMarks(std::move(marks));
}

}  // namespace orb
