#include "review/review_window.h"

#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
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
#include "review/report_pdf.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr std::array<HeatLevel, 4> kBandLevels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                                  HeatLevel::Caution};

std::filesystem::path PathOf(const QString& name) {
#ifdef _WIN32
  return std::filesystem::path(name.toStdWString());
#else
  return std::filesystem::path(name.toStdString());
#endif
}

// The save dialogs start in the last folder saved to in this run, else in Record/: never in
// the working folder, which is wherever the program happened to be started from.
QString& LastSaveFolder() {
  static QString folder;
  return folder;
}

QString SaveStartPath(const std::filesystem::path& recordFolder, const QString& name) {
  const QString folder = LastSaveFolder().isEmpty() ? QDir(FromUtf8(PathToUtf8(recordFolder))).absolutePath()
                                                    : LastSaveFolder();
  return QDir(folder).filePath(name);
}

QString RememberSaveFolder(const QString& chosen) {
  if (!chosen.isEmpty()) LastSaveFolder() = QFileInfo(chosen).absolutePath();
  return chosen;
}

}  // namespace

TReviewForm::TReviewForm(std::filesystem::path recordFolder, const HeatStressSettings& settings, std::string station,
                         const Clock& clock, QWidget* parent)
    : QWidget(parent, Qt::Window),
      recordFolder_(std::move(recordFolder)),
      settings_(settings),
      station_(std::move(station)),
      clock_(clock) {
  setObjectName("ReviewForm");
  setWindowTitle(QString::fromUtf8("記録の振り返り"));
  resize(900, 520);

  DayList = new QListWidget(this);
  DayList->setObjectName("DayList");
  DayList->setAccessibleName(QString::fromUtf8("記録のある日"));
  DayList->setFixedWidth(150);

  Quantity = new QComboBox(this);
  Quantity->setObjectName("Quantity");
  Quantity->setAccessibleName(QString::fromUtf8("表示する量"));
  Quantity->setAccessibleDescription(QString::fromUtf8("表示する量"));
  for (std::size_t q = 0; q < kMainQuantityCount; ++q)
    Quantity->addItem(FromUtf8(MainQuantityName(static_cast<MainQuantity>(q))));
  Quantity->setCurrentIndex(static_cast<int>(settings_.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor));

  DayChart = new TrendPlot(this);
  DayChart->setObjectName("DayChart");
  DayChart->setAccessibleName(QString::fromUtf8("日のグラフ"));
  DayChart->AddSeries(Quantity->currentText(), QColor(0, 110, 0), QString::fromUtf8("℃"));
  DayChart->setToolTip(QString::fromUtf8("ホイール/＋－: 拡大縮小　ドラッグ/←→: 移動　ダブルクリック/Home: 24時間"));

  PointerValue = new QLabel(this);
  PointerValue->setObjectName("PointerValue");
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
  CsvButton = new QPushButton(QString::fromUtf8("集計CSV..."), this);
  CsvButton->setObjectName("CsvButton");
  CsvButton->setAccessibleDescription(QString::fromUtf8("選んだ日の集計を表計算用のCSVに1行追加"));

  auto* top = new QHBoxLayout;
  auto* caption = new QLabel(QString::fromUtf8("表示する量(&Q):"), this);
  caption->setBuddy(Quantity);
  top->addWidget(caption);
  top->addWidget(Quantity);
  top->addStretch(1);
  top->addWidget(ReportButton);
  top->addWidget(CsvButton);
  auto* right = new QVBoxLayout;
  right->addLayout(top);
  right->addWidget(DayChart, 1);
  right->addWidget(PointerValue);
  right->addWidget(Summary);
  auto* left = new QVBoxLayout;
  auto* listCaption = new QLabel(QString::fromUtf8("記録のある日(&D):"), this);
  listCaption->setBuddy(DayList);
  left->addWidget(listCaption);
  left->addWidget(DayList, 1);
  auto* layout = new QHBoxLayout(this);
  layout->addLayout(left);
  layout->addLayout(right, 1);
  setTabOrder(DayList, Quantity);
  setTabOrder(Quantity, DayChart);
  setTabOrder(DayChart, PointerValue);
  setTabOrder(PointerValue, Summary);
  setTabOrder(Summary, ReportButton);
  setTabOrder(ReportButton, CsvButton);

  connect(DayList, &QListWidget::currentRowChanged, this, [this](int row) {
    if (row < 0 || row >= static_cast<int>(days_.size())) return;
    // The list shows the newest day first.
    const DayCount day = days_[days_.size() - 1 - static_cast<std::size_t>(row)].Day;
    if (day == chosen_) return;
    chosen_ = day;
    LoadChosenDay();
  });
  connect(Quantity, &QComboBox::currentIndexChanged, this, [this] { ShowQuantity(); });
  connect(DayChart, &TrendPlot::pointerValue, this, [this](double, const QString& text) { SetPointerText(text); });
  connect(ReportButton, &QPushButton::clicked, this, [this] {
    if (chosen_ < 0) return;
    const QString name = RememberSaveFolder(QFileDialog::getSaveFileName(
        this, ReportButton->text(),
        SaveStartPath(recordFolder_, QString::fromUtf8("暑さ指数日報_") + FromUtf8(FormatDateTime("yyyymmdd", chosen_)) +
                                         QStringLiteral(".pdf")),
        QStringLiteral("PDF (*.pdf)")));
    if (!name.isEmpty()) SaveReportPdf(name);
  });
  connect(CsvButton, &QPushButton::clicked, this, [this] {
    if (chosen_ < 0) return;
    const QString name = RememberSaveFolder(QFileDialog::getSaveFileName(
        this, CsvButton->text(), SaveStartPath(recordFolder_, QString::fromUtf8("暑さ指数集計.csv")),
        QStringLiteral("CSV (*.csv)"), nullptr, QFileDialog::DontConfirmOverwrite));
    if (!name.isEmpty()) SaveSummaryCsv(name);
  });
  ReportButton->setEnabled(false);
  CsvButton->setEnabled(false);
  // The days are listed when the window is shown, not at the program's start.
}

void TReviewForm::showEvent(QShowEvent* event) {
  RefreshDays();
  QWidget::showEvent(event);
}

void TReviewForm::RefreshDays() {
  // Names only: a year of files lists at once, a day is read when it is chosen.
  days_ = ListRecordedDays(recordFolder_);
  const QSignalBlocker block(DayList);
  DayList->clear();
  int chosenRow = -1;
  for (std::size_t i = days_.size(); i-- > 0;) {
    DayList->addItem(DayTitle(days_[i].Day));
    if (days_[i].Day == chosen_) chosenRow = DayList->count() - 1;
  }
  if (chosenRow >= 0) {
    DayList->setCurrentRow(chosenRow);
    LoadChosenDay();  // today's file grows
  } else if (!days_.empty()) {
    DayList->setCurrentRow(0);
    chosen_ = days_.back().Day;
    LoadChosenDay();
  }
}

bool TReviewForm::ChooseDay(DayCount day) {
  for (std::size_t i = 0; i < days_.size(); ++i) {
    if (days_[i].Day == day) {
      DayList->setCurrentRow(static_cast<int>(days_.size() - 1 - i));
      return true;
    }
  }
  return false;
}

void TReviewForm::ChooseQuantity(MainQuantity quantity) { Quantity->setCurrentIndex(static_cast<int>(quantity)); }

void TReviewForm::LoadChosenDay() {
  const auto it = std::find_if(days_.begin(), days_.end(), [this](const RecordedDay& d) { return d.Day == chosen_; });
  if (it == days_.end()) return;
  contents_ = ReadDayFile(it->Path, chosen_);
  ordered_ = MinutesInOrder(contents_.Minutes);
  // Today counts its missing minutes up to now; a past day has all of them.
  const DayCount now = clock_.Now();
  const int dayMinutes = DayOf(now) == chosen_ ? MinuteOfDay(now) : (chosen_ > now ? 0 : 1440);
  figures_ = ComputeDayReport(chosen_, contents_, settings_, dayMinutes);
  DayChart->SetRange(chosen_, chosen_ + 1.0);
  ShowQuantity();

  const QString index = FromUtf8(MainQuantityName(figures_.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor));
  QString text = DayTitle(chosen_) + QString::fromUtf8("　最高 ") + index + ' ' +
                 (figures_.MaxWbgt ? FromUtf8(FormatFixed(*figures_.MaxWbgt, 1)) + QString::fromUtf8(" ℃ (") +
                                         FromUtf8(FormatDateTime("hh:nn", figures_.MaxWbgtTime)) + ')'
                                   : QStringLiteral("--"));
  text += QString::fromUtf8("　WBGT28/気温31以上 連続最長 ") + FromUtf8(HoursMinutesText(figures_.LongestContinuousHot)) +
          QString::fromUtf8(" / 合計 ") + FromUtf8(HoursMinutesText(figures_.TotalHot));
  if (figures_.ContinuousLimitReached()) text += QString::fromUtf8("　連続1時間に到達");
  if (figures_.DailyLimitPassed()) text += QString::fromUtf8("　4時間を超過");
  text += QString::fromUtf8("　欠測 ") + QString::number(figures_.MissingMinutes) + QString::fromUtf8("分");
  if (contents_.SkippedLines > 0)
    text += QString::fromUtf8("　読めない行 ") + QString::number(contents_.SkippedLines);
  Summary->setText(text);
  Summary->setAccessibleName(text);
  ReportButton->setEnabled(true);
  CsvButton->setEnabled(true);
}

void TReviewForm::ShowQuantity() {
  const auto quantity = static_cast<MainQuantity>(std::max(0, Quantity->currentIndex()));
  std::vector<TrendPlot::Band> bands;
  if (quantity == MainQuantity::WbgtOutdoor || quantity == MainQuantity::WbgtIndoor) {
    const double* t = settings_.Thresholds;
    const std::array<std::pair<double, double>, 4> ranges = {{{t[0], 1e9}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
    for (std::size_t i = 0; i < kBandLevels.size(); ++i) {
      const Rgb c = HeatLevelBackground(kBandLevels[i]);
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

bool TReviewForm::SaveReportPdf(const QString& path) {
  QString error;
  if (WriteDayReportPdf(path, FromUtf8(station_), figures_, ordered_, settings_, &error)) return true;
  QMessageBox::warning(this, windowTitle(), QString::fromUtf8("日報を保存できません: ") + error);
  return false;
}

bool TReviewForm::SaveSummaryCsv(const QString& path) {
  const std::filesystem::path file = PathOf(path);
  try {
    // A day saved again replaces its line: the file is read, merged and written whole.
    std::string existing;
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
      if (!std::filesystem::is_regular_file(file, ec)) throw std::runtime_error("通常のファイルではありません");
      // A summary holds a line a day: years of them stay far below this.
      constexpr std::uintmax_t kLargestSummary = 16u << 20;
      if (std::filesystem::file_size(file, ec) > kLargestSummary) throw std::runtime_error("集計ファイルが大きすぎます");
      std::ifstream in(file, std::ios::binary);
      if (!in) throw std::runtime_error("読み込めません");
      existing.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      if (in.bad()) throw std::runtime_error("読み込めません");
    }
    ReplaceFileContents(file, MergeDayReportCsv(existing, figures_, station_));
    return true;
  } catch (const std::exception& e) {
    QMessageBox::warning(this, windowTitle(), QString::fromUtf8("集計を保存できません: ") + QString::fromUtf8(e.what()));
    return false;
  }
}

}  // namespace orb
