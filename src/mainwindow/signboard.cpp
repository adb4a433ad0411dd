/*
 * Draws the signboard, a window whose rows and fonts are fractions of its height. Refresh gathers
 * the core's state into a SignboardInput, has MakeSignboardContent turn it into words and colours
 * and, when these or the alarm differ from what was last shown, updates the palette, the labels
 * and the alarm band and calls LayOut. A resize runs LayOut alone. The alarm is only read here:
 * the button and Enter emit AcknowledgeRequested and leave the rest to the connected receiver. The
 * core and the alarm are held by reference, so both must outlive the form.
 */
#include "mainwindow/signboard.h"

#include <QFontMetricsF>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cmath>

#include "core/program_core.h"
#include "monitor/day_file.h"
#include "monitor/heat_alarm.h"
#include "monitor/wbgt_trend.h"
#include "windows/note_dialog.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QColor ToColour(Rgb c) { return QColor(c.R, c.G, c.B); }

QString CssColour(Rgb c) { return QStringLiteral("rgb(%1,%2,%3)").arg(c.R).arg(c.G).arg(c.B); }

// Parts of the board's height: the rows from top to bottom.
constexpr double kMargin = 0.02;
// Each row must end before the next begins: the top row ends at 0.08 and the level starts at
// 0.085, the level ends at 0.245 and the digits start at 0.25. The last row ends at 0.99, so a
// taller row has to take its space from a neighbour.
constexpr double kTopRow = 0.01, kTopHeight = 0.07, kTopFont = 0.05;
constexpr double kLevelRow = 0.085, kLevelHeight = 0.16, kLevelFont = 0.125;
constexpr double kDigitsRow = 0.25, kDigitsHeight = 0.42;
// The WBGT's digits stand at least this part of the board's height (a quarter, and a little more
// so that hinting never takes them below it).
constexpr double kDigitsTall = 0.27;
constexpr double kCaptionFont = 0.055, kUnitFont = 0.09, kTrendFont = 0.075;
constexpr double kValuesRow = 0.68, kValuesHeight = 0.11, kValuesFont = 0.08;
constexpr double kExposureRow = 0.80, kExposureHeight = 0.08, kExposureFont = 0.052;
constexpr double kNoticeFont = 0.07;
constexpr double kAlarmRow = 0.885, kAlarmHeight = 0.105, kAlarmFont = 0.045;

QFont Sized(const QFont& base, double pixels, bool bold = true) {
  QFont font(base);
  // QFont accepts only pixel sizes above zero, hence the floor of 1 for a very low window.
  font.setPixelSize(std::max(1, static_cast<int>(std::lround(pixels))));
  font.setBold(bold);
  return font;
}

// The smallest pixel size whose digits are at least this tall.
QFont DigitFont(const QFont& base, double tall) {
  const QString digits = QStringLiteral("0123456789");
  // Measures the digits' real ink height at 200 pixels and scales from there. If they stand 146
  // high and 194.4 is wanted, the first guess is ceil(194.4 / 146 * 200) = 267. Glyph heights
  // don't scale exactly with the size, so the loop below steps up until the height is reached.
  const double probeHeight = QFontMetricsF(Sized(base, 200)).tightBoundingRect(digits).height();
  int pixels = std::max(1, static_cast<int>(std::ceil(tall / std::max(1.0, probeHeight) * 200)));
  QFont font = Sized(base, pixels);
  while (QFontMetricsF(font).tightBoundingRect(digits).height() < tall) font = Sized(base, ++pixels);
  return font;
}

// The label's font at this size, or smaller until its longest line fits the width.
void FitFont(QLabel* label, const QFont& base, double pixels, double width) {
  // Shrinks by a tenth at a time in whole pixels, for example 36, 32, 28, 25, 22, and stops at 6
  // even if the text is still too wide. It measures the label's present text, so the text must be
  // set before the font is fitted.
  QFont font = Sized(base, pixels);
  const QStringList lines = label->text().split('\n');
  auto widest = [&lines](const QFont& f) {
    const QFontMetricsF metrics(f);
    double w = 0;
    for (const QString& line : lines) w = std::max(w, metrics.horizontalAdvance(line));
    return w;
  };
  while (font.pixelSize() > 6 && widest(font) > width) font.setPixelSize(font.pixelSize() * 9 / 10);
  label->setFont(font);
}

QLabel* BoardLabel(QWidget* parent, const char* name, Qt::Alignment alignment) {
  auto* label = new QLabel(parent);
  label->setObjectName(name);
  label->setAlignment(alignment);
  // Plain text keeps Qt from reading markup into a station name or title that contains tags.
  label->setTextFormat(Qt::PlainText);
  return label;
}

}  // namespace

// Builds the labels, the alarm band and the note button as child widgets, which Qt deletes with
// their parent. All of them must exist before the closing Refresh, because LayOut uses every one
// without a null check. That first Refresh always fills the board, since shownOnce_ is still
// false.
TSignboardForm::TSignboardForm(ProgramCore& core, const HeatAlarm& alarm, std::string station, QWidget* parent)
    : QWidget(parent, Qt::Window), core_(core), alarm_(alarm), station_(std::move(station)) {
  setObjectName("SignboardForm");
  setWindowTitle(QString::fromUtf8(kSignboardTitle));
  setAccessibleName(QString::fromUtf8(kSignboardTitle));
  setAutoFillBackground(true);
  setFocusPolicy(Qt::StrongFocus);

  StationLabel = BoardLabel(this, "StationLabel", Qt::AlignLeft | Qt::AlignVCenter);
  ClockLabel = BoardLabel(this, "ClockLabel", Qt::AlignRight | Qt::AlignVCenter);
  LevelLabel = BoardLabel(this, "LevelLabel", Qt::AlignCenter);
  IndexLabel = BoardLabel(this, "IndexLabel", Qt::AlignRight | Qt::AlignVCenter);
  WbgtLabel = BoardLabel(this, "WbgtLabel", Qt::AlignCenter);
  UnitLabel = BoardLabel(this, "UnitLabel", Qt::AlignLeft | Qt::AlignBottom);
  TrendLabel = BoardLabel(this, "TrendLabel", Qt::AlignLeft | Qt::AlignTop);
  AirLabel = BoardLabel(this, "AirLabel", Qt::AlignCenter);
  HumidityLabel = BoardLabel(this, "HumidityLabel", Qt::AlignCenter);
  ExposureLabel = BoardLabel(this, "ExposureLabel", Qt::AlignCenter);
  NoticeLabel = BoardLabel(this, "NoticeLabel", Qt::AlignCenter);
  NoticeLabel->setWordWrap(true);

  // The alarm's band: its own colours whatever the level's.
  AlarmBand = new QWidget(this);
  AlarmBand->setObjectName("AlarmBand");
  AlarmBand->setAutoFillBackground(true);
  QPalette band = AlarmBand->palette();
  band.setColor(QPalette::Window, ToColour(SignboardAlarmBackground()));
  band.setColor(QPalette::WindowText, ToColour(SignboardAlarmText()));
  AlarmBand->setPalette(band);
  // The text and the button are children of the band, so they hide and move with it, and their
  // positions are relative to its corner.
  AlarmText = BoardLabel(AlarmBand, "AlarmText", Qt::AlignLeft | Qt::AlignVCenter);
  AlarmText->setWordWrap(true);
  AlarmAck = new QPushButton(QString::fromUtf8("確認"), AlarmBand);
  AlarmAck->setObjectName("AlarmAck");
  AlarmAck->setAccessibleName(QString::fromUtf8("確認"));
  AlarmAck->setAccessibleDescription(QString::fromUtf8("警報を止める (Enter)"));
  AlarmAck->setFocusPolicy(Qt::StrongFocus);
  QPalette button = AlarmAck->palette();
  button.setColor(QPalette::Button, ToColour(SignboardButtonBackground()));
  button.setColor(QPalette::ButtonText, ToColour(SignboardButtonText()));
  AlarmAck->setPalette(button);
  // A style sheet as well: some platform styles draw buttons in their own colours otherwise.
  AlarmAck->setStyleSheet(QStringLiteral("QPushButton { background-color: %1; color: %2; border: 2px solid %2; }")
                              .arg(CssColour(SignboardButtonBackground()), CssColour(SignboardButtonText())));
  // A click is passed on as the form's own signal, the same one Enter emits, so a receiver needs a
  // single connection for both.
  connect(AlarmAck, &QPushButton::clicked, this, &TSignboardForm::AcknowledgeRequested);
  AlarmBand->hide();

  // Black on white with a frame: it reads on every level's colour.
  NoteButton = new QPushButton(QString::fromUtf8("対策を記録..."), this);
  NoteButton->setObjectName("NoteButton");
  NoteButton->setAccessibleName(QString::fromUtf8("対策を記録..."));
  NoteButton->setAccessibleDescription(QString::fromUtf8("とった対策を記録に残す (Ctrl+N)"));
  NoteButton->setFocusPolicy(Qt::StrongFocus);
  NoteButton->setStyleSheet(QStringLiteral("QPushButton { background-color: white; color: black; border: 2px solid black; }"
                                           " QPushButton:focus { border: 4px solid black; }"));
  connect(NoteButton, &QPushButton::clicked, this, [this] { OpenNoteDialog(); });

  resize(1280, 720);
  Refresh();
}

// Sets the text and the accessible name only where they differ. An empty text hides the label,
// which is how Refresh takes the values off the board and lets the notice show in their space.
void TSignboardForm::SetText(QLabel* label, const std::string& text, const QString& accessible) {
  const QString value = FromUtf8(text);
  if (label->text() != value) label->setText(value);
  if (label->accessibleName() != accessible) label->setAccessibleName(accessible);
  label->setVisible(!value.isEmpty());
}

void TSignboardForm::SetNames(std::string station, std::string title) {
  station_ = std::move(station);
  title_ = std::move(title);
  // While the board is hidden the names are only stored; the next Refresh picks them up.
  if (isVisible()) Refresh();
}

void TSignboardForm::Refresh() {
  // One reading of the clock serves both the trend and the displayed time, so the two agree within
  // a refresh.
  const DayCount now = core_.ClockSource().Now();
  SignboardInput in;
  in.Collection = CollectionStateOf(core_.LinkStateText());
  in.Level = core_.CurrentLevel();
  in.Live = core_.Measurements.LiveRecord;
  in.UseIndoor = core_.HeatSettings.UseIndoor;
  if (const std::optional<RecordProblem>& problem = core_.Records.Problem()) in.RecordProblem = RecordProblemText(*problem);
  in.ContinuousMinutes = core_.Exposure.ContinuousMinutes();
  in.TodayMinutes = core_.Exposure.TodayMinutes();
  in.ContinuousReached = core_.Exposure.ContinuousLimitReached();
  in.DailyPassed = core_.Exposure.DailyLimitPassed();
  in.Trend = TrendOf(core_.Measurements.SampleHistory, core_.HeatSettings, now);
  in.Now = now;
  in.Station = station_;
  in.Title = title_;
  const SignboardContent c = MakeSignboardContent(in);
  const bool alarm = alarm_.Active();
  const std::string alarmText = alarm_.Text();

  // The content holds finished texts, with the clock in hours and minutes, so ticks within one
  // minute usually compare equal and end here without touching a widget. Anything new on the board
  // must be part of this comparison, or a change in it alone would not appear.
  const bool changed = !shownOnce_ || !(c == content_) || alarm != alarmShown_ || alarmText != alarmText_;
  shownOnce_ = true;
  content_ = c;
  alarmShown_ = alarm;
  alarmText_ = alarmText;
  if (!changed) return;

  QPalette board = palette();
  board.setColor(QPalette::Window, ToColour(c.Background));
  board.setColor(QPalette::WindowText, ToColour(c.Foreground));
  setPalette(board);

  // A screen reader hears the word for the station before a station name; a title set in its place
  // is read as it stands.
  SetText(StationLabel, c.Heading, FromUtf8(c.Heading == c.Station ? "観測点 " + c.Station : c.Heading));
  SetText(ClockLabel, c.Date + "  " + c.Clock, FromUtf8("時刻 " + c.Date + " " + c.Clock));
  SetText(LevelLabel, c.LevelName, FromUtf8("レベル " + c.LevelName));
  const bool values = c.ValuesShown;
  const std::string wbgtWords = c.IndexCaption + " " + c.Wbgt + " " + c.WbgtUnit + " " + c.TrendWords;
  // Breaks the caption at its first blank to make two lines: \"暑さ指数 WBGT(外)\" becomes \"暑さ指数\"
  // above \"WBGT(外)\". This relies on MakeSignboardContent writing a blank there.
  SetText(IndexLabel, values ? "暑さ指数\n" + c.IndexCaption.substr(c.IndexCaption.find(' ') + 1) : "",
          FromUtf8(c.IndexCaption));
  SetText(WbgtLabel, values ? c.Wbgt : "", FromUtf8(wbgtWords));
  SetText(UnitLabel, values ? c.WbgtUnit : "", FromUtf8(c.WbgtUnit));
  // Without an arrow the words stand alone, so no leading blank is shown.
  SetText(TrendLabel, values ? (c.TrendArrow.empty() ? c.TrendWords : c.TrendArrow + " " + c.TrendWords) : "",
          FromUtf8("傾向 " + c.TrendWords));
  SetText(AirLabel, values ? c.AirTemp : "", FromUtf8(c.AirTemp));
  SetText(HumidityLabel, values ? c.Humidity : "", FromUtf8(c.Humidity));
  // Not tied to ValuesShown: the hot minutes stay on the board while a notice replaces the
  // measurements.
  SetText(ExposureLabel, "WBGT28/気温31以上　" + c.Continuous + "　" + c.Today,
          FromUtf8("WBGT28/気温31以上 " + c.Continuous + " " + c.Today));
  SetText(NoticeLabel, c.Notice, FromUtf8(c.Notice));
  SetText(AlarmText, alarmText, FromUtf8(alarmText));
  AlarmBand->setVisible(alarm);
  AlarmBand->setAccessibleName(FromUtf8(alarmText));
  setAccessibleDescription(FromUtf8(c.LevelName.empty() ? c.Notice : c.LevelName + " " + wbgtWords));
  // Must come after the texts are set, since fonts and the width of the digits are fitted to them.
  LayOut();
}

void TSignboardForm::LayOut() {
  const double W = width();
  const double H = height();
  const double margin = kMargin * H;
  const QFont base = font();
  auto place = [&](QLabel* label, double x, double y, double w, double h) {
    label->setGeometry(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)),
                       static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h)));
  };

  FitFont(StationLabel, base, kTopFont * H, W / 2 - margin);
  place(StationLabel, margin, kTopRow * H, W / 2 - margin, kTopHeight * H);
  FitFont(ClockLabel, base, kTopFont * H, W / 2 - margin);
  place(ClockLabel, W / 2, kTopRow * H, W / 2 - margin, kTopHeight * H);
  FitFont(LevelLabel, base, kLevelFont * H, W - 2 * margin);
  place(LevelLabel, margin, kLevelRow * H, W - 2 * margin, kLevelHeight * H);

  // The digits keep their height whatever the width; the caption and the unit take the sides.
  WbgtLabel->setFont(DigitFont(base, kDigitsTall * H));
  // The extra 0.04 of the height gives the digits some air, and the cap keeps them inside the
  // margins. With digits 400 wide on a 1280 by 720 board, the label takes 428.8 and starts at
  // 425.6, which leaves 411.2 on either side.
  const double digitsWidth =
      std::min(W - 2 * margin, QFontMetricsF(WbgtLabel->font()).horizontalAdvance(WbgtLabel->text()) + 0.04 * H);
  const double digitsLeft = (W - digitsWidth) / 2;
  place(WbgtLabel, digitsLeft, kDigitsRow * H, digitsWidth, kDigitsHeight * H);
  // When the digits take the full width nothing is left for the sides; the floor of 0 guards
  // against a negative width.
  const double side = std::max(0.0, digitsLeft - margin);
  FitFont(IndexLabel, base, kCaptionFont * H, side);
  place(IndexLabel, margin, kDigitsRow * H, side, kDigitsHeight * H);
  FitFont(UnitLabel, base, kUnitFont * H, side);
  // Unit and trend share the right side, one in each half of the digits' row. The unit is aligned
  // to the bottom and the trend to the top, so they meet in the middle.
  place(UnitLabel, digitsLeft + digitsWidth, kDigitsRow * H, side, kDigitsHeight * H * 0.5);
  FitFont(TrendLabel, base, kTrendFont * H, side);
  place(TrendLabel, digitsLeft + digitsWidth, (kDigitsRow + kDigitsHeight * 0.5) * H, side, kDigitsHeight * H * 0.5);

  FitFont(AirLabel, base, kValuesFont * H, W / 2 - margin);
  place(AirLabel, margin, kValuesRow * H, W / 2 - margin, kValuesHeight * H);
  FitFont(HumidityLabel, base, kValuesFont * H, W / 2 - margin);
  place(HumidityLabel, W / 2, kValuesRow * H, W / 2 - margin, kValuesHeight * H);
  FitFont(ExposureLabel, base, kExposureFont * H, W - 2 * margin);
  place(ExposureLabel, margin, kExposureRow * H, W - 2 * margin, kExposureHeight * H);

  // The words that stand for the values take their whole space.
  NoticeLabel->setFont(Sized(base, kNoticeFont * H));
  // Covers the digits' and values' rows, 0.25 to 0.80 of the height. The overlap does no harm
  // because the notice is empty, and so hidden, whenever values are shown.
  place(NoticeLabel, margin, kDigitsRow * H, W - 2 * margin, (kExposureRow - kDigitsRow) * H);

  // The note button at the bottom left; the alarm's band takes the rest of the row.
  const double bandHeight = kAlarmHeight * H;
  const double noteWidth = 0.36 * H;
  NoteButton->setFont(Sized(base, kAlarmFont * H * 0.8, false));
  NoteButton->setGeometry(static_cast<int>(std::lround(margin)),
                          static_cast<int>(std::lround(kAlarmRow * H + bandHeight * 0.12)),
                          static_cast<int>(std::lround(noteWidth)), static_cast<int>(std::lround(bandHeight * 0.76)));
  // At 1280 by 720 the note button is 259.2 wide, so the band starts at 28.8 + 259.2 = 288 and
  // runs to the right edge, 992 wide.
  const int bandLeft = static_cast<int>(std::lround(2 * margin + noteWidth));
  AlarmBand->setGeometry(bandLeft, static_cast<int>(std::lround(kAlarmRow * H)), static_cast<int>(W) - bandLeft,
                         static_cast<int>(std::lround(bandHeight)));
  const double bandWidth = W - bandLeft;
  const double buttonWidth = 0.22 * H;
  AlarmText->setFont(Sized(base, kAlarmFont * H));
  // Three margins are taken off: left of the text, between text and button, and right of the
  // button. The button's 0.76 of the band's height with 0.12 above it centres it.
  place(AlarmText, margin, 0, bandWidth - 3 * margin - buttonWidth, bandHeight);
  AlarmAck->setFont(Sized(base, kAlarmFont * H * 1.1));
  AlarmAck->setGeometry(static_cast<int>(std::lround(bandWidth - margin - buttonWidth)),
                        static_cast<int>(std::lround(bandHeight * 0.12)), static_cast<int>(std::lround(buttonWidth)),
                        static_cast<int>(std::lround(bandHeight * 0.76)));
}

void TSignboardForm::resizeEvent(QResizeEvent* event) {
  // Fonts depend on the height as much as positions do, so each new size needs the whole layout
  // again.
  QWidget::resizeEvent(event);
  LayOut();
}

// Handled keys return at once. N without Ctrl, Enter without an active alarm and other keys go on
// to QWidget for its default handling.
void TSignboardForm::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape:
    case Qt::Key_F11:
      close();
      return;
    case Qt::Key_N:
      if (event->modifiers() & Qt::ControlModifier) {
        OpenNoteDialog();
        return;
      }
      break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
      if (alarm_.Active()) {
        emit AcknowledgeRequested();
        return;
      }
      break;
    default:
      break;
  }
  QWidget::keyPressEvent(event);
}

void TSignboardForm::OpenNoteDialog() {
  // Over the full-screen board, whatever the window manager does with full-screen windows.
  TNoteDialog::Open(this, core_.ClockSource(), DayOf(core_.ClockSource().Now()), journal_source::kSignboard,
                    [this](const JournalEvent& event) { core_.Journal.Add(event); }, true);
}

}  // namespace orb
