/*
 * Answers a Qt table view's questions about a vector of station rows: text, tooltip, alignment and
 * colours by role, and the column titles. Update swaps in a whole new vector and tells the view
 * which rows came or went at the end, then that the cells changed. data and RowOf read that same
 * vector, so a row number holds only until the next Update; what must outlast it is kept by
 * station name.
 */
#include "site/site_table_model.h"

#include <QBrush>
#include <QColor>

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

// Returns a reference into the row, so nothing is copied until FromUtf8. The age column is the
// default, which also catches a column number outside the enum.
const std::string& CellText(const StationView& row, int column) {
  switch (column) {
    case SiteTableModel::StationColumn: return row.Station;
    case SiteTableModel::LevelColumn: return row.LevelText;
    case SiteTableModel::WbgtColumn: return row.WbgtText;
    case SiteTableModel::AirColumn: return row.AirText;
    case SiteTableModel::HumidityColumn: return row.HumidityText;
    case SiteTableModel::ExposureColumn: return row.ExposureText;
    case SiteTableModel::LinkColumn: return row.LinkText;
    default: return row.AgeText;
  }
}

const QColor kStaleText(128, 128, 128);
const QColor kStaleBackground(238, 238, 238);

}  // namespace

// A valid parent is a cell, and cells of a flat table have no children, hence 0.
int SiteTableModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int SiteTableModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : ColumnCount; }

// An empty QVariant leaves the matter to the view's own default.
QVariant SiteTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
  const StationView& row = rows_[static_cast<std::size_t>(index.row())];
  const int column = index.column();
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return FromUtf8(CellText(row, column));
    case Qt::ToolTipRole:
      return row.Detail.empty() ? QVariant() : QVariant(FromUtf8(row.Detail));
    case Qt::TextAlignmentRole:
      if (column == WbgtColumn || column == AirColumn || column == HumidityColumn || column == AgeColumn)
        return QVariant::fromValue(Qt::Alignment(Qt::AlignRight | Qt::AlignVCenter));
      if (column == LevelColumn) return QVariant::fromValue(Qt::Alignment(Qt::AlignCenter));
      return QVariant::fromValue(Qt::Alignment(Qt::AlignLeft | Qt::AlignVCenter));
    case Qt::BackgroundRole:
      // Staleness is tested before the level, so a row without current values is grey even if it
      // still holds a level.
      if (!row.Current) return QBrush(kStaleBackground);
      if (column == LevelColumn && row.Level) {
        const Rgb c = HeatLevelBackground(*row.Level);
        return QBrush(QColor(c.R, c.G, c.B));
      }
      return {};
    case Qt::ForegroundRole:
      // The station's name keeps the normal text colour in a stale row; its other cells turn grey.
      if (!row.Current && column != StationColumn) return QBrush(kStaleText);
      if (column == LevelColumn && row.Level) {
        const Rgb c = HeatLevelText(*row.Level);
        return QBrush(QColor(c.R, c.G, c.B));
      }
      return {};
    default:
      return {};
  }
}

QVariant SiteTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) {
    return QAbstractTableModel::headerData(section, orientation, role);
  }
  static const char* const kTitles[ColumnCount] = {"観測点", "レベル",           "WBGT", "気温",
                                                   "湿度",   "WBGT28/気温31以上", "状態", "最終受信"};
  return section >= 0 && section < ColumnCount ? QVariant(QString::fromUtf8(kTitles[section])) : QVariant();
}

int SiteTableModel::RowOf(const std::string& station) const {
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i].Station == station) return static_cast<int>(i);
  }
  return -1;
}

void SiteTableModel::Update(std::vector<StationView> rows) {
  // The table only grows: stations new to it add rows at its end. Every row then takes its new
  // content in place, so that each row of the view (and each cell an assistive technology holds)
  // stays the same row while the stations move through it; the window keeps the selection on its
  // station.
  if (rows.size() > rows_.size()) {
    // Qt wants the first and last new row, both inclusive: going from 3 rows to 5 announces 3 to
    // 4. The vector must change between begin and end, since rowCount reads its size.
    beginInsertRows({}, static_cast<int>(rows_.size()), static_cast<int>(rows.size()) - 1);
    rows_ = std::move(rows);
    endInsertRows();
  } else if (rows.size() < rows_.size()) {
    // A station registered away from the list, ignored, or dropped to make room: rows at the end go.
    beginRemoveRows({}, static_cast<int>(rows.size()), static_cast<int>(rows_.size()) - 1);
    rows_ = std::move(rows);
    endRemoveRows();
  } else {
    rows_ = std::move(rows);
  }
  // An empty table has no corner cells to name, so nothing is reported.
  if (!rows_.empty()) emit dataChanged(index(0, 0), index(static_cast<int>(rows_.size()) - 1, ColumnCount - 1));
}

}  // namespace orb
