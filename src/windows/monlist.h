#pragma once
// The Monitor List window: every live value by name, refreshed once a second. Its one-second
// timer is also the clock of the recording, so it runs from creation whether the window is
// shown or not. Closing only hides it.
#include <QTimer>
#include <QWidget>

class QTableView;
class QTableWidget;
class QToolButton;
class QPushButton;

namespace orb {

class ProgramCore;

class TMonForm final : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kSubTimerMs = 1000;

  explicit TMonForm(ProgramCore& core, QWidget* parent = nullptr);
  ~TMonForm() override;

  void FillGrid();
  void SubTimerTimer();
  void BBSaveFileClick();
  void BBCloseClick();

  QTableWidget* SGList = nullptr;
  // Row 0 of the grid, fixed over its top while the rows below scroll.
  QTableView* SGListHeader = nullptr;
  QWidget* PConsole = nullptr;
  QToolButton* BBSaveFile = nullptr;
  QPushButton* BBClose = nullptr;
  QTimer SubTimer;

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void PlaceHeaderRow();
  ProgramCore& core_;
};

}  // namespace orb
