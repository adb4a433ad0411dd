#include "windows/monlist.h"

#include <QCloseEvent>
#include <QHeaderView>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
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

// A cell with a thin line along its bottom edge: the grid's horizontal lines.
class RowLineDelegate final : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    QStyledItemDelegate::paint(painter, option, index);
    painter->save();
    painter->setPen(QColor(0xd0, 0xd0, 0xd0));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }
};

// Row 0 of the grid alone: the header row, laid over the grid's top so that it stays in sight
// when the window is too short for all the rows.
class HeaderRowOnly final : public QSortFilterProxyModel {
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;

 protected:
  bool filterAcceptsRow(int row, const QModelIndex& parent) const override { return row == 0 && !parent.isValid(); }
};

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
  // Horizontal lines only, drawn by the delegate: a style sheet would cost a style of its own and
  // a polish of every cell at start-up.
  auto* rowLines = new RowLineDelegate(this);
  SGList->setItemDelegate(rowLines);
  SGList->setTabKeyNavigation(false);

  // The header row, fixed: the grid's own row 0 scrolls away beneath it. Only the grid carries
  // the rows for assistive technology; this copy is not one of the grid's cells.
  auto* headerRow = new HeaderRowOnly(this);
  headerRow->setSourceModel(SGList->model());
  SGListHeader = new QTableView(SGList);
  SGListHeader->setObjectName("SGListHeader");
  SGListHeader->setAccessibleName("Monitor List header");
  SGListHeader->setModel(headerRow);
  SGListHeader->horizontalHeader()->hide();
  SGListHeader->verticalHeader()->hide();
  SGListHeader->horizontalHeader()->setDefaultSectionSize(90);
  SGListHeader->verticalHeader()->setMinimumSectionSize(16);
  SGListHeader->verticalHeader()->setDefaultSectionSize(16);
  SGListHeader->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGListHeader->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  SGListHeader->setFrameShape(QFrame::NoFrame);
  SGListHeader->setFocusPolicy(Qt::NoFocus);
  SGListHeader->setSelectionMode(QAbstractItemView::NoSelection);
  SGListHeader->setEditTriggers(QAbstractItemView::NoEditTriggers);
  SGListHeader->setShowGrid(false);
  SGListHeader->setItemDelegate(rowLines);
  SGListHeader->hide();
  connect(SGList->horizontalHeader(), &QHeaderView::sectionResized, this,
          [this](int column, int, int width) { SGListHeader->setColumnWidth(column, width); });
  connect(SGList->horizontalScrollBar(), &QScrollBar::valueChanged, SGListHeader->horizontalScrollBar(),
          &QScrollBar::setValue);
  SGList->installEventFilter(this);
  SGList->viewport()->installEventFilter(this);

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
  PlaceHeaderRow();
}

void TMonForm::PlaceHeaderRow() {
  const int height = SGList->rowCount() > 0 ? SGList->rowHeight(0) : 0;
  SGListHeader->setVisible(height > 0);
  if (height == 0) return;
  const QRect viewport = SGList->viewport()->geometry();
  SGListHeader->setGeometry(viewport.x(), viewport.y(), viewport.width(), height);
  SGListHeader->horizontalScrollBar()->setValue(SGList->horizontalScrollBar()->value());
}

bool TMonForm::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == SGList || watched == SGList->viewport()) && event->type() == QEvent::Resize) {
    PlaceHeaderRow();
  }
  return QWidget::eventFilter(watched, event);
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
