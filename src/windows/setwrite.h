#pragma once
// The write-sequence window: its log, the start, cancel and close buttons, and the 100 ms timer
// that drives the write sequence of the program core while a run goes on.
#include <QDialog>
#include <QTimer>

class QPlainTextEdit;
class QPushButton;

namespace orb {

class ProgramCore;

class TWriteForm final : public QDialog {
  Q_OBJECT

 public:
  static constexpr int kTimer1Ms = 100;

  explicit TWriteForm(ProgramCore& core, QWidget* parent = nullptr);
  ~TWriteForm() override;

  void BBDoClick();
  void Timer1Timer();

  QPlainTextEdit* MSts = nullptr;
  QPushButton* BBDo = nullptr;
  QPushButton* BBCancel = nullptr;
  QPushButton* BBClose = nullptr;
  QTimer Timer1;

 public slots:
  // Every way of closing ends here: the buttons, Esc and the close box.
  void done(int result) override;

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void ShowButtons();

  ProgramCore& core_;
};

}  // namespace orb
