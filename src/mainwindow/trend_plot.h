#pragma once
// A trend chart painted with QPainter: a few line series against clock time, a value axis that
// follows the data, whole-minute time labels, grid and minor grid. The time window slides with
// the clock; the wheel zooms it and a drag pans it, either of which pauses the sliding until a
// double click (or Home) returns to the live ten minutes. The axes, grid and labels are painted
// once into a cached picture and only the lines are drawn at every repaint.
#include <QColor>
#include <QPixmap>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <limits>
#include <vector>

#include "mainwindow/chart_data.h"

namespace orb {

class TrendPlot : public QWidget {
  Q_OBJECT
 public:
  struct Series {
    QString Name;  // for people: part of the accessible description
    QColor Colour;
    QString Unit;
    std::vector<ChartPoint> Points;
  };

  explicit TrendPlot(QWidget* parent = nullptr);

  // One series per call, in drawing order.
  void AddSeries(const QString& name, const QColor& colour, const QString& unit);
  void RenameSeries(int index, const QString& name, const QString& unit);
  int SeriesCount() const { return static_cast<int>(series_.size()); }
  const std::vector<ChartPoint>& SeriesPoints(int index) const { return series_[static_cast<std::size_t>(index)].Points; }

  // Faint horizontal bands behind the series (value ranges with a colour), such as the heat-stress
  // levels; painted into the cached background, so they cost nothing per second.
  struct Band {
    double From;
    double To;
    QColor Colour;
  };
  void SetBands(std::vector<Band> bands);
  const std::vector<Band>& Bands() const { return bands_; }

  // Moments marked on the time axis (alarms, notes of a recorded day): a thin vertical line in the
  // mark's colour with its label at the top of the plot. Painted with the lines, so they follow
  // zoom and pan; named in the accessible description.
  struct TimeMark {
    double Time;
    QColor Colour;
    QString Label;
  };
  void SetTimeMarks(std::vector<TimeMark> marks);
  const std::vector<TimeMark>& TimeMarks() const { return marks_; }

  // New points for every series (in order) and the time window ending now; one repaint.
  void SetData(const ChartSeriesPoints& points, std::size_t first, std::size_t count, double now);

  const TimeWindow& Window() const { return window_; }
  const ValueAxisScale& ValueScale() const { return scale_; }
  const std::vector<TimeAxisLabel>& TimeLabels() const { return timeLabels_; }
  bool Paused() const { return paused_; }
  void ResumeLive();
  // The live window from now on (also used when no data has come yet).
  void SetNow(double now);

  // A chart of a fixed range, such as a recorded day: the window starts as the whole range, zoom
  // and pan stay inside it, a double click or Home shows the whole range again, and the values
  // under the pointer are reported (pointerValue).
  void SetRange(double min, double max);
  bool HasRange() const { return hasRange_; }
  // Replaces one series' points, rescales and repaints (range charts: no live window).
  void SetSeriesPoints(int index, std::vector<ChartPoint> points);
  // The first words of the accessible description; "直近10分" unless set.
  void SetDescriptionTitle(const QString& title);
  // "hh:nn" and every series' value at a time: its nearest point within a minute, "--" without.
  QString ValueTextAt(double time) const;
  // The time the pointer (or, after a key, the middle of the window) stands at; NaN for none.
  double CursorTime() const { return cursorTime_; }

  // Keyboard and mouse gestures, in steps: positive zooms in.
  void ZoomSteps(double steps, double anchor = 0.5);
  void PanFraction(double fraction);

 signals:
  void liveResumed();
  // Range charts: the pointer moved over the plot, or a key moved the window.
  void pointerValue(double time, const QString& text);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void SetCursor(double time);
  void SetWindow(const TimeWindow& window);
  void Rescale();
  void UpdateDescription();
  QRect PlotArea() const;
  void PaintBackground();

  std::vector<Series> series_;
  std::vector<Band> bands_;
  std::vector<TimeMark> marks_;
  TimeWindow window_;
  ValueAxisScale scale_;
  std::vector<TimeAxisLabel> timeLabels_;
  std::vector<double> valueTicks_;
  bool paused_ = false;
  bool dragging_ = false;
  double lastX_ = 0;
  int wheelRemainder_ = 0;
  // The cached axes, grid and labels, and what they were painted for.
  QPixmap background_;
  bool backgroundStale_ = true;
  QPolygonF scratch_;
  bool hasRange_ = false;
  TimeWindow range_;
  QString title_;
  double cursorTime_ = std::numeric_limits<double>::quiet_NaN();
};

}  // namespace orb
