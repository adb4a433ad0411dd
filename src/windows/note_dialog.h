#pragma once
// A note of a measure taken (a rest ordered, water given, work stopped...) for the day journal:
// when, what from a short list of the usual measures and in free words, and who. The main window,
// the signboard and the review window open it; the note goes to the journal through whoever opened
// it. MakeNoteEvent is the whole of its logic and needs no window.
#include <QDialog>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/datetime.h"
#include "monitor/day_journal.h"

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

namespace orb {

class Clock;

// The usual measures, in the order offered; "その他" last.
const std::vector<std::string>& NoteMeasures();

struct NoteFields {
  // The day the note is for (whole day count) and the minute of that day the measure was taken.
  DayCount Day = 0;
  int Minute = 0;
  // One of NoteMeasures or empty; free words, empty or not.
  std::string Measure;
  std::string Text;
  std::string Person;
  std::string Source;
};

struct NoteOutcome {
  std::optional<JournalEvent> Event;
  // Why there is no event, for the person filling in the note.
  std::string Refusal;
};

// The note as a journal event of kind NOTE: the measure and the words as its text, the person, the
// source. A note for now's minute is of now; one for an earlier minute (or another day) is of that
// minute and says when it was written. Refused: no measure and no words, a minute outside the day,
// a time still to come.
NoteOutcome MakeNoteEvent(const NoteFields& fields, DayCount now);

class TNoteDialog : public QDialog {
  Q_OBJECT
 public:
  // day: the day the note is for (today for the main window and the signboard, the day shown for
  // the review window). Today's time starts at now and cannot go past it; another day's at 12:00.
  TNoteDialog(const Clock& clock, DayCount day, std::string_view source, QWidget* parent = nullptr);

  // Opens the dialog window-modal over parent without waiting; an accepted note goes to add. The
  // dialog deletes itself when closed. onTop keeps it above a full-screen parent.
  static TNoteDialog* Open(QWidget* parent, const Clock& clock, DayCount day, std::string_view source,
                           std::function<void(const JournalEvent&)> add, bool onTop = false);

  // The fields as they stand; today's time, while nobody changed it, is now's.
  NoteFields Fields() const;
  // The note made by the last accepted "記録"; nothing before.
  const std::optional<JournalEvent>& Note() const { return note_; }

  void accept() override;

  QLabel* DayLabel = nullptr;
  QTimeEdit* Time = nullptr;
  QComboBox* Measure = nullptr;
  QLineEdit* Text = nullptr;
  QLineEdit* Person = nullptr;
  // Why the note was refused; hidden while there is nothing to say.
  QLabel* Problem = nullptr;
  QDialogButtonBox* Buttons = nullptr;

 private:
  const Clock& clock_;
  DayCount day_;
  std::string source_;
  std::optional<JournalEvent> note_;
  bool timeTouched_ = false;
};

}  // namespace orb
