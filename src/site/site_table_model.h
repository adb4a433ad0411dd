#pragma once
// The station table's model: one row per station, in the order the site's logic sorts them,
// replaced as a whole once a second. Each cell's text is also its accessible text, so that a
// screen reader reads the table as it is shown; rows without current values are grey.
#include <QAbstractTableModel>
#include <vector>

#include "site/site_core.h"

namespace orb {

class SiteTableModel final : public QAbstractTableModel {
  Q_OBJECT
 public:
  enum Column { StationColumn, LevelColumn, WbgtColumn, AirColumn, HumidityColumn, ExposureColumn, LinkColumn,
                AgeColumn, ColumnCount };

  using QAbstractTableModel::QAbstractTableModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

  // The new rows, sorted. Stations new to the table add rows at its end (fewer rows take rows off
  // its end), and every cell is reported changed: one repaint.
  void Update(std::vector<StationView> rows);
  const StationView& Row(int row) const { return rows_.at(static_cast<std::size_t>(row)); }
  // The row of a station, or -1.
  int RowOf(const std::string& station) const;

 private:
  std::vector<StationView> rows_;
};

}  // namespace orb
