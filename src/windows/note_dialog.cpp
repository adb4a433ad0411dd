/*
 * Turns a user's note about a measure taken into a journal event, through a small form that also
 * accepts past days. Confirming runs accept, which collects the widgets with Fields and hands the
 * result to MakeNoteEvent; that function holds the rules and needs no window. It gives back either
 * an event or a refusal text. A refusal is shown in the form, which stays open, while an event is
 * kept in the dialog and passed on by the handler that Open connects. The clock is read again on
 * confirming, so today's time, if untouched, means that moment and not the opening.
 */
#include "windows/note_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTime>
#include <QTimeEdit>
#include <QVBoxLayout>
#include <cmath>

#include "common/clock.h"
#include "monitor/day_file.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Spaces at either end, the ideographic one included, are not words.
std::string Trimmed(std::string_view text) {
  // Gives the number of bytes to cut, 0 when done: 1 for an ASCII blank, 3 for the ideographic
  // space in UTF-8. The view is captured by reference, so each call sees what the last cut left.
  auto space_at_front = [&text]() -> std::size_t {
    if (text.empty()) return 0;
    if (text.front() == ' ' || text.front() == '\t' || text.front() == '\r' || text.front() == '\n') return 1;
    if (text.starts_with("\xE3\x80\x80")) return 3;
    return 0;
  };
  auto space_at_back = [&text]() -> std::size_t {
    if (text.empty()) return 0;
    if (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n') return 1;
    if (text.ends_with("\xE3\x80\x80")) return 3;
    return 0;
  };
  // Text made of blanks alone ends up empty, which MakeNoteEvent takes as not filled in.
  for (std::size_t n; (n = space_at_front()) > 0;) text.remove_prefix(n);
  for (std::size_t n; (n = space_at_back()) > 0;) text.remove_suffix(n);
  return std::string(text);
}

// The measure list's first entry: no measure chosen.
const char* const kNoMeasure = "(選んでください)";

}  // namespace

// The list is built on the first call and lives to the end of the program, so the reference stays
// good. In the dialog's box the placeholder comes first: measure i stands at index i + 1.
const std::vector<std::string>& NoteMeasures() {
  static const std::vector<std::string> measures = {"休憩を指示",         "水分・塩分の補給", "作業の中止",
                                                    "作業時間の短縮",     "冷却 (送風・日陰)", "救護へ搬送",
                                                    "その他"};
  return measures;
}

NoteOutcome MakeNoteEvent(const NoteFields& fields, DayCount now) {
  NoteOutcome outcome;
  const std::string measure = Trimmed(fields.Measure);
  const std::string words = Trimmed(fields.Text);
  if (measure.empty() && words.empty()) {
    outcome.Refusal = "対策を選ぶか、内容を入力してください";
    return outcome;
  }
  // The last valid minute is 1439, 23:59; 1440 would already fall on the next day.
  if (fields.Minute < 0 || fields.Minute >= 1440) {
    outcome.Refusal = "時刻が正しくありません";
    return outcome;
  }
  // The margin of 1e-9 day, about 0.09 ms, keeps a day that arithmetic left a hair short from
  // falling back: 45999.9999999999 gives 46000, not 45999.
  const DayCount day = std::floor(fields.Day + 1e-9);
  const DayCount today = DayOf(now);
  const int nowMinute = MinuteOfDay(now);
  // Compared by whole minutes, so the running minute is allowed: at 14:30:45 today, 14:30 passes
  // and 14:31 is refused.
  if (day > today || (day == today && fields.Minute > nowMinute)) {
    outcome.Refusal = "まだ来ていない時刻には記録できません";
    return outcome;
  }
  JournalEvent event;
  event.Kind = std::string(journal_kind::kNote);
  // Measure and words are joined by an ideographic space; if one is empty the other stands alone,
  // without a stray space.
  event.Text = measure.empty() ? words : words.empty() ? measure : measure + "　" + words;
  event.Person = Trimmed(fields.Person);
  event.Source = fields.Source;
  if (day == today && fields.Minute == nowMinute) {
    // Written as it happens: the note is of now, to the second.
    event.Time = now;
  } else {
    // The minute becomes a fraction of the day: 14:30 is 870, and 870 / 1440 adds about 0.604.
    // Written is set on this branch to keep the moment of entry apart from the time noted.
    event.Time = day + fields.Minute / 1440.0;
    event.Written = now;
  }
  outcome.Event = std::move(event);
  return outcome;
}

TNoteDialog::TNoteDialog(const Clock& clock, DayCount day, std::string_view source, QWidget* parent)
    : QDialog(parent), clock_(clock), day_(std::floor(day + 1e-9)), source_(source) {
  setObjectName("NoteDialog");
  setWindowTitle(QString::fromUtf8("対策を記録"));
  setAccessibleName(windowTitle());
  const DayCount now = clock_.Now();
  const bool today = DayOf(now) == day_;

  DayLabel = new QLabel(FromUtf8(FormatDateTime("yyyy/mm/dd", day_)), this);
  DayLabel->setObjectName("NoteDay");
  DayLabel->setAccessibleName(QString::fromUtf8("日付 ") + DayLabel->text());

  Time = new QTimeEdit(this);
  Time->setObjectName("NoteTime");
  Time->setDisplayFormat(QStringLiteral("HH:mm"));
  // A past day has no present minute to offer, so its time starts at noon.
  const int minute = today ? MinuteOfDay(now) : 12 * 60;
  Time->setTime(QTime(minute / 60, minute % 60));
  // Today's notes are of measures already taken: no time still to come.
  if (today) Time->setMaximumTime(QTime(minute / 60, minute % 60));
  Time->setAccessibleName(QString::fromUtf8("時刻"));
  Time->setAccessibleDescription(QString::fromUtf8("対策をとった時刻"));
  // Connected after the start value and the maximum are set; otherwise those calls could count as
  // the user's own change, and Fields would stop following the clock.
  connect(Time, &QTimeEdit::timeChanged, this, [this] { timeTouched_ = true; });

  Measure = new QComboBox(this);
  Measure->setObjectName("NoteMeasure");
  Measure->addItem(QString::fromUtf8(kNoMeasure));
  for (const std::string& m : NoteMeasures()) Measure->addItem(FromUtf8(m));
  Measure->setAccessibleName(QString::fromUtf8("対策"));
  Measure->setAccessibleDescription(QString::fromUtf8("とった対策"));

  Text = new QLineEdit(this);
  Text->setObjectName("NoteText");
  Text->setMaxLength(400);
  Text->setAccessibleName(QString::fromUtf8("内容"));
  Text->setAccessibleDescription(QString::fromUtf8("対策の内容、対象者など"));

  Person = new QLineEdit(this);
  Person->setObjectName("NotePerson");
  Person->setMaxLength(60);
  Person->setAccessibleName(QString::fromUtf8("記入者"));
  Person->setAccessibleDescription(QString::fromUtf8("記入者 (省略可)"));

  Problem = new QLabel(this);
  Problem->setObjectName("NoteProblem");
  Problem->setWordWrap(true);
  Problem->setStyleSheet(QStringLiteral("color: rgb(180,0,0);"));
  Problem->hide();

  Buttons = new QDialogButtonBox(this);
  QPushButton* ok = Buttons->addButton(QString::fromUtf8("記録"), QDialogButtonBox::AcceptRole);
  ok->setObjectName("NoteOk");
  ok->setDefault(true);
  QPushButton* cancel = Buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole);
  cancel->setObjectName("NoteCancel");
  connect(Buttons, &QDialogButtonBox::accepted, this, &TNoteDialog::accept);
  connect(Buttons, &QDialogButtonBox::rejected, this, &TNoteDialog::reject);

  auto* form = new QFormLayout;
  // The buddy lets the letter marked with & in a caption move the focus to its field.
  auto row = [&](const char* caption, QWidget* field) {
    auto* label = new QLabel(QString::fromUtf8(caption), this);
    label->setBuddy(field);
    form->addRow(label, field);
  };
  row("日付:", DayLabel);
  row("時刻(&T):", Time);
  row("対策(&M):", Measure);
  row("内容(&D):", Text);
  row("記入者(&P):", Person);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(form);
  layout->addWidget(Problem);
  layout->addWidget(Buttons);
  setTabOrder(Time, Measure);
  setTabOrder(Measure, Text);
  setTabOrder(Text, Person);
  setTabOrder(Person, ok);
  setTabOrder(ok, cancel);
  // The measure first: the time is usually now.
  Measure->setFocus();
  resize(440, sizeHint().height());
}

// Returns at once, with the dialog still open. The dialog deletes itself after closing, so the
// pointer is good only until then. The on-top flag is set before opening because changing window
// flags hides a visible window.
TNoteDialog* TNoteDialog::Open(QWidget* parent, const Clock& clock, DayCount day, std::string_view source,
                               std::function<void(const JournalEvent&)> add, bool onTop) {
  auto* dialog = new TNoteDialog(clock, day, source, parent);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  if (onTop) dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
  connect(dialog, &QDialog::accepted, dialog, [dialog, add = std::move(add)] {
    if (add && dialog->Note()) add(*dialog->Note());
  });
  dialog->open();
  dialog->raise();
  dialog->activateWindow();
  return dialog;
}

NoteFields TNoteDialog::Fields() const {
  NoteFields fields;
  fields.Day = day_;
  const QTime time = Time->time();
  fields.Minute = time.hour() * 60 + time.minute();
  // A dialog left open a while, its time untouched, is still a note of now.
  const DayCount now = clock_.Now();
  // Opened at 14:30 and confirmed at 14:42, an untouched time gives minute 882. If midnight has
  // passed meanwhile, the day no longer matches and the displayed time is kept.
  if (!timeTouched_ && DayOf(now) == day_) fields.Minute = MinuteOfDay(now);
  // Index 0 is the placeholder, whose caption must not end up in the journal as a measure.
  if (Measure->currentIndex() > 0) fields.Measure = Measure->currentText().toStdString();
  fields.Text = Text->text().toStdString();
  fields.Person = Person->text().toStdString();
  fields.Source = source_;
  return fields;
}

void TNoteDialog::accept() {
  NoteOutcome outcome = MakeNoteEvent(Fields(), clock_.Now());
  if (!outcome.Event) {
    // The refusal's wording also steers the focus below: a text containing 時刻 leads to the time
    // field, another one to the measure. A new refusal about the time needs that word.
    const QString reason = FromUtf8(outcome.Refusal);
    Problem->setText(reason);
    Problem->setAccessibleName(reason);
    Problem->show();
    // Back to the first field the reason is about.
    (outcome.Refusal.find("時刻") != std::string::npos ? static_cast<QWidget*>(Time) : Measure)->setFocus();
    return;
  }
  // Stored before QDialog::accept, which emits the accepted signal: the handler connected in Open
  // reads the note at that point.
  note_ = std::move(outcome.Event);
  QDialog::accept();
}

}  // namespace orb
