#include "monitor/monlist.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/program_core.h"
#include "core/start_up.h"
#include "monitor/monitor_rows.h"
#include "monitor/record_switch.h"
#include "link/reconnector.h"

namespace orb {

namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// A small sheet with a down arrow, drawn here rather than shipped as an image file.
QIcon SaveGlyph() {
  QPixmap pixmap(16, 16);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(60, 60, 60), 1));
  p.setBrush(Qt::white);
  p.drawRect(QRectF(2.5, 1.5, 11, 13));
  p.setPen(QPen(QColor(0, 110, 0), 2));
  p.drawLine(QPointF(8, 4), QPointF(8, 11));
  p.drawLine(QPointF(5, 8.5), QPointF(8, 11.5));
  p.drawLine(QPointF(11, 8.5), QPointF(8, 11.5));
  return QIcon(pixmap);
}

}  // namespace

TMonForm::TMonForm(ProgramCore& core, QWidget* parent) : QWidget(parent, Qt::Tool), core_(core) {
  setObjectName("MonForm");
  setWindowTitle("Monitor List");
  QFont windowFont("Tahoma");
  windowFont.setPixelSize(12);
  setFont(windowFont);

  SGList = new QTableWidget(this);
  SGList->setObjectName("SGList");
  SGList->setAccessibleName("Monitor List");
  SGList->setColumnCount(2);
  SGList->horizontalHeader()->hide();
  SGList->verticalHeader()->hide();
  SGList->horizontalHeader()->setDefaultSectionSize(90);
  // The minimum first: the default size is clamped to the font's minimum otherwise (18 pixels),
  // and the 28 rows would no longer fit the window.
  SGList->verticalHeader()->setMinimumSectionSize(16);
  SGList->verticalHeader()->setDefaultSectionSize(16);
  SGList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SGList->setSelectionMode(QAbstractItemView::ContiguousSelection);
  SGList->setSelectionBehavior(QAbstractItemView::SelectItems);
  SGList->setShowGrid(false);
  // No extra padding: the longest name and a full state word only just fit 90 pixels.
  SGList->setStyleSheet("QTableWidget::item { border-bottom: 1px solid #d0d0d0; }");
  SGList->setTabKeyNavigation(false);

  PConsole = new QWidget(this);
  PConsole->setObjectName("PConsole");
  PConsole->setFixedHeight(41);
  BBSaveFile = new QToolButton(PConsole);
  BBSaveFile->setObjectName("BBSaveFile");
  BBSaveFile->setText("Save Short Log.");
  BBSaveFile->setIcon(SaveGlyph());
  BBSaveFile->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  BBSaveFile->setGeometry(3, 6, 115, 25);
  BBSaveFile->setFocusPolicy(Qt::StrongFocus);
  BBSaveFile->setAccessibleDescription("直近1024秒の全項目をCSVファイルに保存");
  BBClose = new QPushButton("Close", PConsole);
  BBClose->setObjectName("BBClose");
  BBClose->setFixedSize(83, 25);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(SGList, 1);
  layout->addWidget(PConsole);
  // The close button keeps to the right edge as the window is resized.
  auto* buttons = new QHBoxLayout(PConsole);
  buttons->setContentsMargins(3, 6, 5, 10);
  buttons->addWidget(BBSaveFile);
  buttons->addStretch(1);
  buttons->addWidget(BBClose);
  // 115 pixels as laid out, wider where the system's face needs it for the whole caption; the
  // window grows by as much, so that the close button keeps its place beside it.
  const int saveWidth = std::max(115, BBSaveFile->sizeHint().width());
  BBSaveFile->setFixedSize(saveWidth, 25);

  setGeometry(0, 0, 212 + (saveWidth - 115), 496);

  connect(BBSaveFile, &QToolButton::clicked, this, [this] { BBSaveFileClick(); });
  connect(BBClose, &QPushButton::clicked, this, [this] { BBCloseClick(); });

  LoadRecordAndLinkSwitches(core_);
  SubTimer.setObjectName("SubTimer");
  SubTimer.setInterval(kSubTimerMs);
  connect(&SubTimer, &QTimer::timeout, this, [this] { SubTimerTimer(); });
  SubTimer.start();
}

TMonForm::~TMonForm() {
  SubTimer.stop();
  SaveRecordSwitch(core_.BaseSetpointPath(), core_.Records.SecRec);
  SaveLinkSwitch(core_.BaseSetpointPath(), core_.Reconnect.AutoReconnect);
}

void TMonForm::FillGrid() {
  const auto rows = MonitorListRows(core_.Measurements.LiveRecord, core_.LiveValuesCurrent());
  SGList->setRowCount(static_cast<int>(rows.size()));
  for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
    const MonitorRow& row = rows[static_cast<std::size_t>(r)];
    const std::array<QString, 2> texts = {FromUtf8(row.Name), FromUtf8(row.Value)};
    for (int c = 0; c < 2; ++c) {
      QTableWidgetItem* item = SGList->item(r, c);
      if (item == nullptr) {
        item = new QTableWidgetItem();
        if (r == 0) {
          QFont bold = item->font();
          bold.setBold(true);
          item->setFont(bold);
          item->setBackground(palette().button());
        }
        SGList->setItem(r, c, item);
      }
      // Unchanged text is not set again: no repaint and no accessibility event for it.
      if (item->text() != texts[static_cast<std::size_t>(c)]) item->setText(texts[static_cast<std::size_t>(c)]);
    }
  }
}

void TMonForm::SubTimerTimer() {
  FillGrid();
  core_.SecondTick();
}

void TMonForm::BBSaveFileClick() { core_.Exports.SaveFullLog(); }

void TMonForm::BBCloseClick() { close(); }

void TMonForm::closeEvent(QCloseEvent* event) {
  SaveRecordSwitch(core_.BaseSetpointPath(), core_.Records.SecRec);
  SaveLinkSwitch(core_.BaseSetpointPath(), core_.Reconnect.AutoReconnect);
  event->accept();  // a closed window is only hidden: the grid and the recording go on
}

}  // namespace orb
