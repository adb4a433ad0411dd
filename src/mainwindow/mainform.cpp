#include "mainwindow/mainform.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QSystemTrayIcon>
#include <QMouseEvent>
#include <QCloseEvent>
#include <QDir>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSignalBlocker>
#include <QSplitter>
#include <QSysInfo>
#include <QStatusBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <functional>
#include <limits>

#include "common/clock.h"
#include "common/numtext.h"
#include "common/prompts.h"
#include "core/start_up.h"
#include "windows/comctrl.h"
#include "mainwindow/readouts.h"
#include "mainwindow/signboard.h"
#include "mainwindow/trend_plot.h"
#include "monitor/day_file.h"
#include "monitor/record_files.h"
#include "review/day_review.h"
#include "windows/note_dialog.h"
#include "windows/user_settings_dialog.h"

namespace orb {

namespace {

constexpr const char* kConsoleCaption = "ComPort 通信状態";

QFont CaptionFont() {
  QFont font("Tahoma");
  font.setPixelSize(16);
  return font;
}

QFont ReadoutFont() {
  QFont font("Arial Narrow");
  font.setPixelSize(17);
  font.setStretch(QFont::SemiCondensed);
  return font;
}

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Button glyphs drawn here rather than shipped as image files.
QIcon Glyph(const std::function<void(QPainter&)>& draw) {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  draw(painter);
  return QIcon(pixmap);
}

QPixmap GlobeMark(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  QRadialGradient shade(size * 0.35, size * 0.35, size * 0.6);
  shade.setColorAt(0, QColor(110, 110, 110));
  shade.setColorAt(1, QColor(10, 10, 10));
  painter.setBrush(shade);
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(3, 3, size - 6, size - 6));
  painter.setPen(QPen(QColor(255, 140, 0), 2));
  painter.drawLine(QPointF(size / 2.0, size - 4), QPointF(size / 2.0, size));
  return pixmap;
}

QPixmap Logo() {
  QPixmap pixmap(100, 22);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setBrush(QColor(30, 30, 30));
  painter.setPen(Qt::NoPen);
  painter.drawEllipse(QRectF(1, 2, 18, 18));
  QFont font("Tahoma");
  font.setPixelSize(15);
  font.setBold(true);
  painter.setFont(font);
  painter.setPen(QColor(40, 40, 40));
  painter.drawText(QRectF(24, 0, 76, 22), Qt::AlignVCenter | Qt::AlignLeft, "ORB");
  return pixmap;
}

QToolButton* PictureButton(QWidget* parent, const char* name, const QString& hint, const QString& accessibleName,
                           const QIcon& icon, int width) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(icon);
  button->setIconSize(QSize(28, 28));
  button->setFixedSize(width, 41);
  button->setFocusPolicy(Qt::StrongFocus);
  button->setAutoRaise(false);
  if (!hint.isEmpty()) {
    button->setToolTip(hint);
    button->setAccessibleDescription(hint);
  }
  button->setAccessibleName(accessibleName);
  return button;
}

// The collection indicator: its words, with the state's mark painted in the left margin.
class StateLamp final : public QLabel {
 public:
  explicit StateLamp(QWidget* parent) : QLabel(parent) {}
  void Show(CollectionState state) {
    struct Look {
      QColor Background, Foreground;
    };
    // Running in green, stopped in grey, the two troubles in amber: dark or light words on each.
    const Look look = state == CollectionState::Collecting ? Look{QColor(0, 110, 0), Qt::white}
                      : state == CollectionState::Stopped  ? Look{QColor(90, 90, 90), Qt::white}
                                                           : Look{QColor(255, 200, 0), Qt::black};
    QPalette p = palette();
    p.setColor(QPalette::Window, look.Background);
    p.setColor(QPalette::WindowText, look.Foreground);
    setPalette(p);
    glyph_ = CollectionStateGlyph(state, look.Foreground, kGlyph);
    const QString words = CollectionStateWords(state);
    setText(words);
    setAccessibleName(words);
    update();
  }
  static constexpr int kGlyph = 14;

 protected:
  void paintEvent(QPaintEvent* event) override {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.drawPixmap(5, (height() - kGlyph) / 2, glyph_);
  }

 private:
  QPixmap glyph_;
};

}  // namespace

QString CollectionStateWords(CollectionState state) {
  switch (state) {
    case CollectionState::Collecting: return QString::fromUtf8("収集中");
    case CollectionState::SensorSilent: return QString::fromUtf8(kSilentSensor);
    case CollectionState::Reconnecting: return QString::fromUtf8("再接続待ち");
    case CollectionState::Stopped: break;
  }
  return QString::fromUtf8("停止中");
}

QPixmap CollectionStateGlyph(CollectionState state, const QColor& colour, int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  const double s = size;
  switch (state) {
    case CollectionState::Collecting:  // the start button's triangle
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPolygon(QPolygonF({QPointF(0.15 * s, 0.05 * s), QPointF(0.95 * s, 0.5 * s), QPointF(0.15 * s, 0.95 * s)}));
      break;
    case CollectionState::Stopped:  // the stop button's square
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawRect(QRectF(0.12 * s, 0.12 * s, 0.76 * s, 0.76 * s));
      break;
    case CollectionState::SensorSilent: {  // a warning triangle with its bar and dot
      p.setPen(QPen(colour, 0.1 * s, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
      p.setBrush(Qt::NoBrush);
      p.drawPolygon(QPolygonF({QPointF(0.5 * s, 0.06 * s), QPointF(0.96 * s, 0.92 * s), QPointF(0.04 * s, 0.92 * s)}));
      p.drawLine(QPointF(0.5 * s, 0.38 * s), QPointF(0.5 * s, 0.62 * s));
      p.drawPoint(QPointF(0.5 * s, 0.77 * s));
      break;
    }
    case CollectionState::Reconnecting: {  // a circling arrow: trying again
      p.setPen(QPen(colour, 0.13 * s, Qt::SolidLine, Qt::FlatCap));
      p.setBrush(Qt::NoBrush);
      p.drawArc(QRectF(0.15 * s, 0.15 * s, 0.7 * s, 0.7 * s), 90 * 16, 270 * 16);
      p.setPen(Qt::NoPen);
      p.setBrush(colour);
      p.drawPolygon(QPolygonF({QPointF(0.5 * s, 0.0), QPointF(0.82 * s, 0.15 * s), QPointF(0.5 * s, 0.32 * s)}));
      break;
    }
  }
  return pixmap;
}

TMainForm::TMainForm(ProgramCore& core, Prompts& prompts, QWidget* parent)
    : QMainWindow(parent), core_(core), prompts_(prompts) {
  setObjectName("MainForm");
  setWindowTitle("ORB series Demo");
  QFont windowFont("Tahoma");
  windowFont.setPixelSize(12);
  setFont(windowFont);

  BuildReadoutStrip();
  BuildCharts();
  BuildButtonStrip();
  BuildStatusBar();

  auto* central = new QWidget(this);
  auto* layout = new QVBoxLayout(central);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(PTop);
  // Over the charts: a silent sensor or rows that are not recorded, seen without looking down at
  // the status bar.
  ProblemBanner = new QLabel(central);
  ProblemBanner->setObjectName("ProblemBanner");
  ProblemBanner->setWordWrap(true);
  ProblemBanner->setAutoFillBackground(true);
  ProblemBanner->setContentsMargins(8, 3, 8, 3);
  ProblemBanner->setTextInteractionFlags(Qt::TextSelectableByMouse);
  {
    QPalette band = ProblemBanner->palette();
    band.setColor(QPalette::Window, QColor(255, 200, 0));
    band.setColor(QPalette::WindowText, Qt::black);
    ProblemBanner->setPalette(band);
    QFont bold = ProblemBanner->font();
    bold.setPixelSize(14);
    bold.setBold(true);
    ProblemBanner->setFont(bold);
  }
  ProblemBanner->hide();
  layout->addWidget(ProblemBanner);
  layout->addWidget(Splitter1, 1);
  layout->addWidget(PBottom);
  setCentralWidget(central);
  setGeometry(100, 50, 651, 506);
  BuildSignboardParts();

  MainTimer.setObjectName("MainTimer");
  MainTimer.setInterval(200);
  connect(&MainTimer, &QTimer::timeout, this, [this] { MainTimerTimer(); });

  // Creation: the console, the saved port settings, the live values, the poll switch.
  commCtrlForm_ = new TCommCtrlForm(core_.Link, prompts_, this);
  commCtrlForm_->setWindowFlag(Qt::Window);
  commCtrlForm_->setWindowTitle(kConsoleCaption);
  PrepareToPoll(core_);

  // Last, after everything that can throw: a window that failed to be made must leave the
  // core nothing that points back at it.
  core_.Cycle.UpdateDisplay = [this] { UpdateDisplay(); };
  ShowCollectionState();
  MainTimer.start();
}

TMainForm::~TMainForm() {
  MainTimer.stop();
  core_.Cycle.UpdateDisplay = nullptr;  // the core outlives this window
  core_.Link.CloseLink();
  delete commCtrlForm_;
  commCtrlForm_ = nullptr;
}

void TMainForm::BuildReadoutStrip() {
  PTop = new QWidget(this);
  PTop->setObjectName("PTop");
  PTop->setFixedHeight(63);

  auto* picture = new QLabel(PTop);
  picture->setObjectName("ImageTop");
  picture->setPixmap(GlobeMark(50));
  picture->setGeometry(6, 6, 50, 50);
  picture->setAccessibleName("ORB");

  for (std::size_t i = 0; i < kReadouts.size(); ++i) {
    const ReadoutLayout& readout = kReadouts[i];
    auto* caption = new QLabel(QString::fromUtf8(readout.Caption), PTop);
    caption->setFont(CaptionFont());
    caption->move(readout.CaptionLeft, readout.CaptionTop);
    caption->adjustSize();

    // Nothing has been measured yet: no value is shown that the sensor never gave.
    auto* panel = new QLabel(QString::fromUtf8(kSilentReadout), PTop);
    panel->setObjectName(readout.Name);
    panel->setGeometry(readout.Left, readout.Top, readout.Width, readout.Height);
    panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    panel->setLineWidth(1);
    panel->setAlignment(Qt::AlignCenter);
    panel->setFont(ReadoutFont());
    panel->setAutoFillBackground(true);
    QPalette palette = panel->palette();
    palette.setColor(QPalette::Window, QColor(128, 128, 128));
    palette.setColor(QPalette::WindowText, QColor(readout.Red, readout.Green, readout.Blue));
    panel->setPalette(palette);
    // The caption and the value, so that a screen reader says what the read-out shows.
    panel->setAccessibleName(QString::fromUtf8(readout.Caption) + ' ' + QString::fromUtf8(kSilentReadout));
    panel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    caption->setBuddy(panel);
    readouts_[i] = panel;
  }
  PAirTemp = readouts_[0];
  PORB = readouts_[1];
  PAirHumid = readouts_[2];
  PWBGTo = readouts_[3];
  PWBGTi = readouts_[4];
  PSHumid = readouts_[5];
  PDewTemp = readouts_[6];
}

void TMainForm::BuildCharts() {
  struct SeriesLook {
    const char* Name;
    QColor Colour;
    const char* Unit;
  };
  // Colours as the charts have always had them; the names are what a screen reader says.
  const std::array<SeriesLook, kChartSeriesCount> looks = {{
      {"気温（内部）", QColor(255, 128, 128), "℃"},
      {"黒球温度(生値)", QColor(255, 0, 255), "℃"},
      {"WBGT(外)", QColor(0, 255, 0), "℃"},
      {"WBGT(内)", QColor(0, 128, 255), "℃"},
      {"湿度", QColor(0, 0, 255), "%"},
  }};

  RTCTemp = new TrendPlot();
  RTCTemp->setObjectName("RTCTemp");
  RTCTemp->setAccessibleName("温度グラフ");
  RTCHumid = new TrendPlot();
  RTCHumid->setObjectName("RTCHumid");
  RTCHumid->setAccessibleName("湿度グラフ");
  for (std::size_t s = 0; s < kChartSeriesCount; ++s) {
    (s < 4 ? RTCTemp : RTCHumid)
        ->AddSeries(QString::fromUtf8(looks[s].Name), looks[s].Colour, QString::fromUtf8(looks[s].Unit));
  }

  Splitter1 = new QSplitter(Qt::Vertical, this);
  Splitter1->setObjectName("Splitter1");
  Splitter1->setHandleWidth(3);
  Splitter1->setChildrenCollapsible(false);
  Splitter1->addWidget(RTCTemp);
  Splitter1->addWidget(RTCHumid);
  // The temperature chart keeps its height when the window is resized; the humidity chart
  // takes the rest.
  Splitter1->setStretchFactor(0, 0);
  Splitter1->setStretchFactor(1, 1);
  Splitter1->setSizes({188, 506 - 63 - 188 - 3 - 47 - 19});

  // The heat-stress levels as faint bands behind the temperatures.
  std::vector<TrendPlot::Band> bands;
  const double* t = core_.HeatSettings.Thresholds;
  const std::array<std::pair<double, double>, 4> ranges = {{{t[0], 1e9}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
  const std::array<HeatLevel, 4> levels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                           HeatLevel::Caution};
  for (std::size_t i = 0; i < levels.size(); ++i) {
    const Rgb c = HeatLevelBackground(levels[i]);
    bands.push_back({ranges[i].first, ranges[i].second, QColor(c.R, c.G, c.B, 36)});
  }
  RTCTemp->SetBands(std::move(bands));

  for (TrendPlot* view : {RTCTemp, RTCHumid}) {
    connect(view, &TrendPlot::liveResumed, this, [this, view] { view->SetNow(core_.ClockSource().Now()); });
  }
}

void TMainForm::BuildButtonStrip() {
  PBottom = new QWidget(this);
  PBottom->setObjectName("PBottom");
  PBottom->setFixedHeight(47);
  auto* layout = new QHBoxLayout(PBottom);
  layout->setContentsMargins(4, 3, 4, 3);
  layout->setSpacing(2);

  auto* logo = new QLabel(PBottom);
  logo->setObjectName("ImageLogo");
  logo->setPixmap(Logo());
  logo->setFixedSize(100, 22);
  logo->setAccessibleName("ORB");
  layout->addWidget(logo);
  HeatPanel = new QLabel(PBottom);
  HeatPanel->setObjectName("HeatPanel");
  HeatPanel->setAutoFillBackground(true);
  HeatPanel->setAccessibleDescription("暑さ指数");
  HeatPanel->setContentsMargins(4, 0, 4, 0);
  QFont panelFont = HeatPanel->font();
  panelFont.setPixelSize(11);  // three lines in the strip's 41 pixels
  HeatPanel->setFont(panelFont);
  HeatIndex = new QComboBox(PBottom);
  HeatIndex->setObjectName("HeatIndex");
  HeatIndex->addItems({QString::fromUtf8("WBGT(外)"), QString::fromUtf8("WBGT(内)")});
  HeatIndex->setAccessibleName("暑さ指数の基準");
  HeatIndex->setCurrentIndex(core_.HeatSettings.UseIndoor ? 1 : 0);
  connect(HeatIndex, &QComboBox::currentIndexChanged, this, [this](int index) {
    core_.HeatSettings.UseIndoor = index == 1;
    core_.Journal.Add(journal_kind::kSettingsChanged, "暑さ指数の基準: " + HeatIndex->currentText().toStdString(), {},
                      journal_source::kMainWindow);
    try {
      SaveHeatStressSettings(core_.BaseSetpointPath(), core_.HeatSettings);
    } catch (const std::exception& e) {
      // Kept for this run; the file is written again at the next change.
      core_.Log(std::string("設定を保存できません: ") + e.what());
    }
    UpdateHeatStress();
  });
  // Beside the logo, where the button strip has room: the status bar is full with its two panels.
  HeatPanel->setMinimumWidth(200);
  // No frame: its two pixels are wanted for the third line.
  HeatPanel->setFrameStyle(QFrame::NoFrame);
  HeatIndex->setFocusPolicy(Qt::StrongFocus);
  layout->addSpacing(6);
  layout->addWidget(HeatPanel, 1);
  layout->addWidget(HeatIndex);
  layout->addSpacing(6);

  const QIcon start = Glyph([](QPainter& p) {
    p.setBrush(QColor(0, 150, 0));
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({QPointF(9, 5), QPointF(27, 16), QPointF(9, 27)}));
  });
  const QIcon stop = Glyph([](QPainter& p) {
    p.setBrush(QColor(200, 0, 0));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(8, 8, 16, 16));
  });
  const QIcon save = Glyph([](QPainter& p) {
    p.setBrush(QColor(40, 80, 160));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(5, 5, 22, 22));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(9, 6, 14, 8));
    p.drawRect(QRectF(10, 18, 12, 8));
  });
  const QIcon settings = Glyph([](QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 4, Qt::SolidLine, Qt::RoundCap));
    for (int i = 0; i < 4; ++i) {
      p.save();
      p.translate(16, 16);
      p.rotate(45.0 * i);
      p.drawLine(QPointF(-12, 0), QPointF(12, 0));
      p.restore();
    }
    p.setBrush(QColor(200, 200, 200));
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.drawEllipse(QPointF(16, 16), 7, 7);
  });

  // A calendar leaf with a rising curve: the recorded days.
  const QIcon review = Glyph([](QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 6, 22, 21));
    p.fillRect(QRectF(5, 6, 22, 5), QColor(40, 80, 160));
    p.setPen(QPen(QColor(220, 0, 0), 2));
    p.drawPolyline(QPolygonF({QPointF(8, 24), QPointF(13, 19), QPointF(18, 21), QPointF(24, 14)}));
  });

  BBStart = PictureButton(PBottom, "BBStart", "データ収取開始", "開始", start, 53);
  BBStop = PictureButton(PBottom, "BBStop", "データ収集終了", "終了", stop, 53);
  BBSaveData = PictureButton(PBottom, "BBSaveData", "グラフプロットデータをファイルに保存", "保存", save, 53);
  BBReview = PictureButton(PBottom, "BBReview", "記録した日のグラフと日報", "振り返り", review, 53);
  BBSetpoint = PictureButton(PBottom, "BBSetpoint", QString(), "設定", settings, 57);
  auto* lamp = new StateLamp(PBottom);
  CollectionIndicator = lamp;
  CollectionIndicator->setObjectName("CollectionIndicator");
  CollectionIndicator->setAutoFillBackground(true);
  CollectionIndicator->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
  CollectionIndicator->setContentsMargins(StateLamp::kGlyph + 6, 0, 3, 0);
  CollectionIndicator->setAccessibleDescription(QString::fromUtf8("データ収集"));
  {
    QFont lampFont = CollectionIndicator->font();
    lampFont.setPixelSize(11);
    lampFont.setBold(true);
    CollectionIndicator->setFont(lampFont);
    // As wide as its longest words, so that the buttons do not move when the state changes.
    int widest = 0;
    for (CollectionState state : {CollectionState::Collecting, CollectionState::SensorSilent,
                                  CollectionState::Reconnecting, CollectionState::Stopped}) {
      widest = std::max(widest, QFontMetrics(lampFont).horizontalAdvance(CollectionStateWords(state)));
    }
    CollectionIndicator->setFixedSize(widest + StateLamp::kGlyph + 6 + 3 + 2 * CollectionIndicator->frameWidth() + 2, 41);
  }
  lamp->Show(shownState_);
  for (QWidget* w : std::initializer_list<QWidget*>{BBStart, BBStop, CollectionIndicator, BBSaveData, BBReview, BBSetpoint}) {
    layout->addWidget(w);
  }

  connect(BBStart, &QToolButton::clicked, this, [this] { BBStartClick(); });
  connect(BBStop, &QToolButton::clicked, this, [this] { BBStopClick(); });
  connect(BBSaveData, &QToolButton::clicked, this, [this] { BBSaveDataClick(); });
  connect(BBSetpoint, &QToolButton::clicked, this, [this] { BBSetpointClick(); });
  connect(BBReview, &QToolButton::clicked, this, &TMainForm::ReviewRequested);

  // A sheet with a pencil: a note of a measure taken, beside the level it answers.
  const QIcon note = Glyph([](QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 70), 2));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5, 4, 18, 24));
    p.setPen(QPen(QColor(120, 120, 120), 1.5));
    for (int line = 0; line < 3; ++line) p.drawLine(QPointF(8, 10 + 5 * line), QPointF(19, 10 + 5 * line));
    p.setPen(QPen(QColor(200, 120, 0), 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(27, 9), QPointF(15, 25));
  });
  BBNote = PictureButton(PBottom, "BBNote", QString::fromUtf8("とった対策を記録に残す (Ctrl+N)"),
                         QString::fromUtf8("対策を記録..."), note, 41);
  // Just before the level it answers; Tab goes on to the index box and the signboard button.
  layout->insertWidget(layout->indexOf(HeatPanel), BBNote);
  setTabOrder(BBNote, HeatIndex);
  connect(BBNote, &QToolButton::clicked, this, [this] { OpenNoteDialog(); });
  auto* noteKey = new QAction(this);
  noteKey->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
  noteKey->setShortcutContext(Qt::WindowShortcut);
  connect(noteKey, &QAction::triggered, this, [this] { OpenNoteDialog(); });
  addAction(noteKey);
  // The Shift click from the keyboard: Ctrl+Shift+S opens the system settings.
  auto* systemSettings = new QAction(this);
  systemSettings->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S));
  connect(systemSettings, &QAction::triggered, this, [this] {
    emit SystemSettingsRequested();
    core_.MaintenanceMode = true;
  });
  addAction(systemSettings);
}

void TMainForm::BuildStatusBar() {
  auto* bar = statusBar();
  bar->setObjectName("SBStatus");
  bar->setFixedHeight(19);
  bar->setSizeGripEnabled(false);
  StatusPanel0 = new QLabel(bar);
  StatusPanel0->setObjectName("SBStatusPanel0");
  StatusPanel0->setMinimumWidth(300);
  StatusPanel0->setAccessibleDescription("お知らせ");
  StatusPanel1 = new QLabel(bar);
  StatusPanel1->setObjectName("SBStatusPanel1");
  // 150 pixels as laid out, wider only where the system's face needs it for the longest text;
  // the rest of the bar stays empty rather than widening the panel.
  StatusPanel1->setFixedWidth(std::max(150, StatusPanel1->fontMetrics().horizontalAdvance(
                                                QStringLiteral("Sensor Model 00.00 | Ver. 00.00")) +
                                                2 * StatusPanel1->frameWidth() + 4));
  StatusPanel1->setAccessibleDescription("センサー");
  StatusPanelBroker = new QLabel(bar);
  StatusPanelBroker->setObjectName("SBStatusPanelBroker");
  StatusPanelBroker->setAccessibleDescription("MQTT");
  // Shown while a broker is named: how the connection stands, or why publishing stays off.
  StatusPanelBroker->setVisible(!core_.PublishStatusText().empty());
  StatusPanelFolder = new QLabel(bar);
  StatusPanelFolder->setObjectName("SBStatusPanelFolder");
  {
    QString folder = QDir::toNativeSeparators(QString::fromStdU16String(core_.ProgramFolder().u16string()));
    QString shown = folder;
    const QString home = QDir::toNativeSeparators(QDir::homePath());
    if (home.size() > 1 && (shown == home || shown.startsWith(home + QDir::separator()))) {
      shown = '~' + shown.mid(home.size());
    }
    // The end of the path is what tells two stations apart; the middle gives way.
    constexpr int kFolderWidth = 170;
    StatusPanelFolder->setText(StatusPanelFolder->fontMetrics().elidedText(shown, Qt::ElideMiddle, kFolderWidth));
    StatusPanelFolder->setMaximumWidth(kFolderWidth + 8);
    StatusPanelFolder->setToolTip(QString::fromUtf8("データフォルダー: ") + folder);
    StatusPanelFolder->setAccessibleName(QString::fromUtf8("データフォルダー ") + folder);
    StatusPanelFolder->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  }
  bar->addWidget(StatusPanel0);
  bar->addWidget(StatusPanel1);
  bar->addPermanentWidget(StatusPanelBroker);
  bar->addPermanentWidget(StatusPanelFolder);
  // The panels cover most of the bar, so a double click is watched on them as well.
  for (QWidget* target : {static_cast<QWidget*>(bar), static_cast<QWidget*>(StatusPanel0),
                          static_cast<QWidget*>(StatusPanel1)}) {
    target->installEventFilter(this);
  }
  // The same gesture from the keyboard: Ctrl+Shift+M.
  auto* monitorList = new QAction(this);
  monitorList->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_M));
  monitorList->setShortcutContext(Qt::WindowShortcut);
  connect(monitorList, &QAction::triggered, this, [this] { SBStatusDblClick(true); });
  addAction(monitorList);
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonDblClick) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    SBStatusDblClick(mouse->modifiers().testFlag(Qt::ShiftModifier));
    return true;
  }
  return QMainWindow::eventFilter(watched, event);
}

void TMainForm::SBStatusDblClick(bool shiftHeld) {
  if (!shiftHeld) return;
  emit MonitorListRequested();
  core_.MaintenanceMode = true;
}

void TMainForm::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  if (shownOnce_) return;
  shownOnce_ = true;
  setWindowTitle(QString::fromUtf8(kTitlePrefix) + QString::fromUtf8(kVersionText));
  StatusPanel0->setText(QString::fromUtf8(kMakerNotice));
  SetupChartAxes();
  SampleHistoryBuffer& history = core_.Measurements.SampleHistory;
  for (std::size_t i = 0; i < history.size(); ++i) {
    MeasurementRecord& entry = history[i];
    entry.Time = 0;
    entry.Measuring = 0;
    entry.AirTemp = 0;
    entry.GlobeTemp = 0;
  }
}

void TMainForm::closeEvent(QCloseEvent* event) {
  MainTimer.stop();
  event->accept();
  emit Closing();
}

void TMainForm::SetupChartAxes() {
  // The time axes start on the live ten minutes; the value axes follow the data.
  const double now = core_.ClockSource().Now();
  RTCTemp->SetNow(now);
  RTCHumid->SetNow(now);
}

void TMainForm::UpdateDisplay() {
  // A silent sensor's last values are not shown as if they were current.
  ShowReadouts(core_.Measurements.LiveRecord.Measuring != 0);
  UpdateCharts();
}

void TMainForm::ShowReadouts(bool current) {
  const MeasurementRecord& live = core_.Measurements.LiveRecord;
  for (std::size_t i = 0; i < kReadouts.size(); ++i) {
    const QString text = current ? FromUtf8(ReadoutText(kReadouts[i], live)) : QString::fromUtf8(kSilentReadout);
    if (text == readouts_[i]->text()) continue;
    readouts_[i]->setText(text);
    readouts_[i]->setAccessibleName(QString::fromUtf8(kReadouts[i].Caption) + ' ' + text);
  }
  const QString status = current ? FromUtf8(SensorStatusText(live)) : QString::fromUtf8(kSilentSensor);
  if (StatusPanel1->text() != status) {
    StatusPanel1->setText(status);
    StatusPanel1->setAccessibleName(status);
  }
}

void TMainForm::UpdateCharts() {
  const double now = core_.ClockSource().Now();
  CollectChartPoints(core_.Measurements.SampleHistory, points_);
  RTCTemp->SetData(points_, 0, 4, now);
  RTCHumid->SetData(points_, 4, 1, now);
}

void TMainForm::MainTimerTimer() {
  core_.MainTimerTimer();
  // No push comes while the port is lost: the read-outs are told here that their values are old.
  // After a deliberate stop the last values stay.
  if (!core_.LiveValuesCurrent()) ShowReadouts(false);
  // Once when collection has brought nothing for a minute; again only after data came back.
  if (core_.UpdateNoDataAlert()) QApplication::alert(this);
  // What the link is doing, in plain words, in place of the notice line while it waits.
  const std::string status = core_.Reconnect.StatusText();
  // A recording that fails outranks everything else the panel could say.
  const std::optional<RecordProblem>& problem = core_.Records.Problem();
  const QString text = problem           ? FromUtf8(RecordProblemText(*problem))
                       : status.empty() ? QString::fromUtf8(kMakerNotice)
                                         : FromUtf8(status);
  if (shownOnce_ && StatusPanel0->text() != text) {
    StatusPanel0->setText(text);
    StatusPanel0->setAccessibleName(text);
  }
  // Attention once when rows stop going to disk; again only after they went again.
  if (problem.has_value() && !recordProblemShown_) QApplication::alert(this);
  recordProblemShown_ = problem.has_value();
  const QString broker = FromUtf8(core_.PublishStatusText());
  if (StatusPanelBroker->text() != broker) {
    StatusPanelBroker->setText(broker);
    StatusPanelBroker->setAccessibleName(broker);
  }
  ShowCollectionState();
  UpdateHeatStress();
}

void TMainForm::ShowCollectionState() {
  const CollectionState state = CollectionStateOf(core_.LinkStateText());
  if (state != shownState_) {
    shownState_ = state;
    static_cast<StateLamp*>(CollectionIndicator)->Show(state);
  }
  QStringList troubles;
  if (state == CollectionState::SensorSilent) troubles << QString::fromUtf8(kSilentSensor);
  if (const std::optional<RecordProblem>& problem = core_.Records.Problem()) troubles << FromUtf8(RecordProblemText(*problem));
  const QString text = troubles.join('\n');
  if (text != ProblemBanner->text()) {
    ProblemBanner->setText(text);
    ProblemBanner->setAccessibleName(text);
  }
  ProblemBanner->setVisible(!text.isEmpty());
}

void TMainForm::UpdateHeatStress() {
  const std::optional<HeatLevel> level = core_.CurrentLevel();
  QString text;
  QColor background = palette().color(QPalette::Window);
  QColor foreground = palette().color(QPalette::WindowText);
  if (level) {
    const MeasurementRecord& live = core_.Measurements.LiveRecord;
    text = FromUtf8(HeatLevelName(*level)) + ' ' + HeatIndex->currentText() + ' ' +
           FromUtf8(FormatFixed(SelectedWbgt(live, core_.HeatSettings), 1)) + QString::fromUtf8(" ℃");

    const Rgb bg = HeatLevelBackground(*level);
    const Rgb fg = HeatLevelText(*level);
    background = QColor(bg.R, bg.G, bg.B);
    foreground = QColor(fg.R, fg.G, fg.B);
  } else {
    // No fresh data: no level is shown as if it were current.
    text = HeatIndex->currentText() + QString::fromUtf8(" データなし");
  }
  // Three short lines, so that the panel's narrowest width holds them: the level, what counts as
  // hot, and today's counts.
  text += '\n' + FromUtf8(ExposureCounter::Label()) + '\n' + FromUtf8(core_.Exposure.CountsText());
  if (core_.Exposure.ContinuousLimitReached()) text += QString::fromUtf8(" 連続1時間に達しました");
  if (core_.Exposure.DailyLimitPassed()) text += QString::fromUtf8(" 本日4時間を超えました");
  if (text != HeatPanel->text()) {
    HeatPanel->setText(text);
    // In one line for a screen reader, and for the pointer where the panel is too narrow.
    QString oneLine = text;
    oneLine.replace('\n', ' ');
    HeatPanel->setAccessibleName(oneLine);
    HeatPanel->setToolTip(oneLine);
    QPalette p = HeatPanel->palette();
    p.setColor(QPalette::Window, background);
    p.setColor(QPalette::WindowText, foreground);
    HeatPanel->setPalette(p);
  }
  // Once per crossing: the task bar flashes and, where the desktop has one, a notification.
  const bool crossed = core_.UpdateAlert();
  UpdateAlarm(crossed);
  if (crossed) {
    QApplication::alert(this);
    if (tray_ == nullptr && QSystemTrayIcon::isSystemTrayAvailable()) {
      tray_ = new QSystemTrayIcon(windowIcon(), this);
      tray_->show();
    }
    if (tray_ != nullptr) tray_->showMessage(windowTitle(), text, QSystemTrayIcon::Warning);
  }
}

// The indicator follows the click at once rather than at the next tick.
void TMainForm::BBStartClick() {
  core_.StartCollection();
  ShowCollectionState();
}

void TMainForm::BBStopClick() {
  core_.StopCollection();
  ShowCollectionState();
}

void TMainForm::BBSaveDataClick() { core_.Exports.SavePlotData(); }

void TMainForm::BBSetpointClick() {
  if (QApplication::keyboardModifiers() & Qt::ShiftModifier) {
    emit SystemSettingsRequested();
    core_.MaintenanceMode = true;
    return;
  }
  OpenUserSettings();
}

void TMainForm::OpenUserSettings() {
  const std::string host = LocalHostName();
  UserSettingsDialogHooks hooks;
  hooks.Save = [this, host](const UserSettings& settings, const std::optional<std::string>& password,
                            std::string& restartNote) {
    return SaveAndApplyUserSettings(core_, settings, host, password, std::string(journal_source::kMainWindow),
                                    restartNote);
  };
  hooks.PlayTone = [this]() -> std::string {
    if (speakerInUse_ && !speaker_.Ready()) return "スピーカーを使えません (理由は通信コンソールにあります)";
    sound_.PlayTone();
    return {};
  };
  // What this button did before the dialog: the console's "Com Setup.." button, guard and message
  // included.
  hooks.PortSetup = [this] { commCtrlForm_->BBSetupClick(); };
  hooks.PortBusy = [this] { return core_.Link.Connected(); };
  auto* dialog = new TUserSettingsDialog(core_.BaseSetpointPath(), host, std::move(hooks), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  connect(dialog, &QDialog::accepted, this, [this, dialog] {
    ShowUserSettings();
    emit UserSettingsSaved();
    if (!dialog->RestartNote().empty()) prompts_.Information(dialog->RestartNote());
  });
  dialog->open();
}

void TMainForm::ShowUserSettings() {
  {
    // The box shows what the dialog saved: no second journal line, no second write.
    const QSignalBlocker quiet(HeatIndex);
    HeatIndex->setCurrentIndex(core_.HeatSettings.UseIndoor ? 1 : 0);
  }
  if (signboard_ != nullptr) {
    signboard_->SetNames(StationName(core_.BaseSetpointPath(), QSysInfo::machineHostName().toStdString()),
                         LoadUserSettings(core_.BaseSetpointPath()).SignboardTitle);
  }
  UpdateHeatStress();
}

void TMainForm::OpenNoteDialog() {
  TNoteDialog::Open(this, core_.ClockSource(), DayOf(core_.ClockSource().Now()), journal_source::kMainWindow,
                    [this](const JournalEvent& event) { core_.Journal.Add(event); });
}

}  // namespace orb
