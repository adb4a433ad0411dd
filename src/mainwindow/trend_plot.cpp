/*
 * Paints in two layers: a cached pixmap with the ground, bands, value grid and value labels, then
 * the time grid, marks, lines and cursor straight on the widget. The time window changes through
 * SetWindow, which keeps the time labels in step, and the value axis through Rescale, which marks
 * the pixmap stale. While paused_ is set, new data leaves the window alone. hasRange_ confines
 * zoom and pan to a fixed range, makes ResumeLive show that range, and turns on the readout under
 * the pointer.
 */
#include "mainwindow/trend_plot.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <iterator>

#include "common/datetime.h"
#include "common/numtext.h"

namespace orb {

namespace {

constexpr double kZoomPerStep = 0.8;  // one wheel notch or key press shows 80% of the span
constexpr int kWheelStep = 120;       // angle-delta units of one notch
constexpr double kPanPerKey = 0.1;    // an arrow key moves a tenth of the span

const QColor kMajorGrid(215, 215, 215);
const QColor kMinorGrid(238, 238, 238);
const QColor kAxis(150, 150, 150);
const QColor kLabel(60, 60, 60);

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent), title_(QString::fromUtf8("直近10分")) {
  setFocusPolicy(Qt::StrongFocus);
  // Qt then does not clear the widget before paintEvent, which holds because the cached pixmap
  // covers it all.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumHeight(60);
  QFont font = this->font();
  font.setPixelSize(11);
  setFont(font);
}

void TrendPlot::AddSeries(const QString& name, const QColor& colour, const QString& unit) {
  series_.push_back({name, colour, unit, {}});
}

void TrendPlot::RenameSeries(int index, const QString& name, const QString& unit) {
  if (index < 0 || index >= SeriesCount()) return;
  series_[static_cast<std::size_t>(index)].Name = name;
  series_[static_cast<std::size_t>(index)].Unit = unit;
  // No repaint is needed: names and units appear in the texts, not in the painted chart.
  UpdateDescription();
}

void TrendPlot::SetBands(std::vector<Band> bands) {
  bands_ = std::move(bands);
  // Bands live in the cached pixmap, so update() alone would show the old ones.
  backgroundStale_ = true;
  update();
}

void TrendPlot::SetTimeMarks(std::vector<TimeMark> marks) {
  // Sorted because the description names only the first marks, which should be the earliest. Marks
  // at the same time keep the caller's order.
  std::stable_sort(marks.begin(), marks.end(), [](const TimeMark& a, const TimeMark& b) { return a.Time < b.Time; });
  marks_ = std::move(marks);
  UpdateDescription();
  update();
}

void TrendPlot::SetData(const ChartSeriesPoints& points, std::size_t first, std::size_t count, double now) {
  // With first = 2 and count = 2, series 0 and 1 take points[2] and points[3]; points must reach
  // that far. Series beyond count keep their old points.
  for (std::size_t i = 0; i < count && i < series_.size(); ++i) series_[i].Points = points[first + i];
  // A paused window stays put, but the value axis below still follows the new data.
  if (!paused_) SetWindow(LiveTimeWindow(now));
  Rescale();
  UpdateDescription();
  update();
}

void TrendPlot::SetNow(double now) {
  if (!paused_) SetWindow(LiveTimeWindow(now));
  update();
}

void TrendPlot::SetRange(double min, double max) {
  hasRange_ = true;
  range_ = {min, max};
  paused_ = true;  // nothing slides
  // Without tracking, Qt reports moves only while a button is held, and the readout needs plain
  // hovering.
  setMouseTracking(true);
  SetWindow(range_);
  update();
}

void TrendPlot::SetSeriesPoints(int index, std::vector<ChartPoint> points) {
  if (index < 0 || index >= SeriesCount()) return;
  series_[static_cast<std::size_t>(index)].Points = std::move(points);
  Rescale();
  UpdateDescription();
  // The values under a standing cursor may have changed, so they are reported again.
  if (!std::isnan(cursorTime_)) SetCursor(cursorTime_);
  update();
}

void TrendPlot::SetDescriptionTitle(const QString& title) {
  title_ = title;
  UpdateDescription();
}

QString TrendPlot::ValueTextAt(double time) const {
  QString text = FromUtf8(FormatDateTime("hh:nn", time));
  for (const Series& s : series_) {
    const auto& pts = s.Points;
    // The binary search needs points in ascending X, as does the one in paintEvent.
    auto it = std::lower_bound(pts.begin(), pts.end(), time, [](const ChartPoint& p, double t) { return p.X < t; });
    const ChartPoint* nearest = nullptr;
    if (it != pts.end()) nearest = &*it;
    // The nearest point is either the first at or after the time or the one before it. On a tie
    // the later one stays.
    if (it != pts.begin() && (nearest == nullptr || time - std::prev(it)->X < nearest->X - time)) nearest = &*std::prev(it);
    // One minute as a fraction of a day, with a little slack so that rounding does not reject a
    // point exactly a minute away.
    constexpr double kReach = 1.0 / 1440.0 + 1e-9;
    text += ' ' + s.Name + ' ';
    if (nearest != nullptr && std::abs(nearest->X - time) <= kReach)
      text += FromUtf8(FormatFixed(nearest->Y, 1)) + ' ' + s.Unit;
    else
      text += QStringLiteral("--");
  }
  return text;
}

void TrendPlot::SetCursor(double time) {
  cursorTime_ = time;
  emit pointerValue(time, ValueTextAt(time));
  update();
}

void TrendPlot::ResumeLive() {
  // A range chart has no live state: paused_ stays set and liveResumed is not emitted.
  if (hasRange_) {
    wheelRemainder_ = 0;
    SetWindow(range_);
    update();
    return;
  }
  // The window itself moves only at the next SetData or SetNow.
  paused_ = false;
  wheelRemainder_ = 0;
  emit liveResumed();
}

void TrendPlot::SetWindow(const TimeWindow& window) {
  window_ = window;
  // paintEvent uses the labels as they stand, so they must change together with the window.
  timeLabels_ = TimeAxisLabels(window_.Min, window_.Max);
}

void TrendPlot::Rescale() {
  double lo = 0;
  double hi = 0;
  bool any = false;
  for (const Series& s : series_) {
    for (const ChartPoint& p : s.Points) {
      // The first point sets both ends; starting from 0 would stretch the axis of values between
      // 20 and 25 down to zero.
      lo = any ? std::min(lo, p.Y) : p.Y;
      hi = any ? std::max(hi, p.Y) : p.Y;
      any = true;
    }
  }
  if (!any) return;  // nothing plotted: the axis stays as it was
  const ValueAxisScale scale = NiceValueAxis(lo, hi);
  // An unchanged axis keeps the cached background. The check for empty ticks forces the first
  // build even if the scale equals the initial one.
  if (scale.Min != scale_.Min || scale.Max != scale_.Max || scale.Step != scale_.Step || valueTicks_.empty()) {
    scale_ = scale;
    valueTicks_ = ValueAxisTicks(scale_);
    backgroundStale_ = true;
  }
}

void TrendPlot::UpdateDescription() {
  // The latest value of each series, so that a screen reader can tell what the chart shows now.
  QString text = title_;
  for (std::size_t i = 0; i < series_.size(); ++i) {
    const Series& s = series_[i];
    text += i == 0 ? QStringLiteral(": ") : QStringLiteral(", ");
    text += s.Name + ' ';
    text += s.Points.empty() ? QString::fromUtf8("--") : FromUtf8(FormatFixed(s.Points.back().Y, 1)) + ' ' + s.Unit;
  }
  // The marks by time and label: a screen reader hears what the lines on the axis stand for.
  constexpr std::size_t kMarksSaid = 12;
  for (std::size_t i = 0; i < marks_.size() && i < kMarksSaid; ++i)
    text += (i == 0 ? QString::fromUtf8("。印: ") : QStringLiteral(", ")) + FromUtf8(FormatDateTime("hh:nn", marks_[i].Time)) +
            ' ' + marks_[i].Label;
  // With 15 marks, 12 are named and the remaining 3 are given as a number.
  if (marks_.size() > kMarksSaid) text += QString::fromUtf8(" ほか") + QString::number(marks_.size() - kMarksSaid) + QString::fromUtf8("件");
  if (text != accessibleDescription()) setAccessibleDescription(text);
}

void TrendPlot::ZoomSteps(double steps, double anchor) {
  if (steps == 0) return;
  paused_ = true;
  // Two steps in give 0.8 * 0.8 = 0.64 of the span; one step out gives 1 / 0.8 = 1.25 times the
  // span.
  const double factor = std::pow(kZoomPerStep, steps);
  SetWindow(hasRange_ ? ZoomTimeWindowWithin(window_, factor, anchor, range_) : ZoomTimeWindow(window_, factor, anchor));
  update();
}

void TrendPlot::PanFraction(double fraction) {
  if (fraction == 0) return;
  paused_ = true;
  SetWindow(hasRange_ ? ClampTimeWindow(PanTimeWindow(window_, fraction), range_) : PanTimeWindow(window_, fraction));
  update();
}

QRect TrendPlot::PlotArea() const {
  const QFontMetrics metrics(font());
  // A fixed least width keeps the left edge of the plot from jumping when labels gain or lose a
  // digit; only wider labels push it further.
  int labelWidth = metrics.horizontalAdvance(QStringLiteral("-000.0"));
  for (double tick : valueTicks_) labelWidth = std::max(labelWidth, metrics.horizontalAdvance(FromUtf8(ValueAxisLabel(tick))));
  const int left = labelWidth + 10;
  const int bottom = metrics.height() + 8;
  // Room above the frame for half the top value label, which a large font (the printed report)
  // would otherwise lose.
  const int top = std::max(6, metrics.height() / 2);
  return QRect(left, top, std::max(10, width() - left - 10), std::max(10, height() - top - bottom));
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
  backgroundStale_ = true;
  QWidget::resizeEvent(event);
}

// White ground, the plot frame, the horizontal grid and the value labels: these change only
// when the value axis or the size does, not every second.
void TrendPlot::PaintBackground() {
  const qreal ratio = devicePixelRatioF();
  // Sized in device pixels but drawn in logical ones: a widget 200 wide at ratio 2 gets a pixmap
  // 400 wide.
  background_ = QPixmap(size() * ratio);
  background_.setDevicePixelRatio(ratio);
  background_.fill(Qt::white);
  QPainter p(&background_);
  p.setFont(font());
  const QRect area = PlotArea();
  const double span = scale_.Max - scale_.Min;
  // Pixels grow downwards, so the value is subtracted from the bottom. With bottom 200, height 150
  // and an axis of 20 to 30, 25 lands at 200 - 0.5 * 150 = 125. The lines in paintEvent use the
  // same formula and must keep matching the grid.
  auto yOf = [&](double v) { return area.bottom() - (v - scale_.Min) / span * area.height(); };
  if (span > 0) {
    for (const Band& band : bands_) {
      // Bands are cut to the axis. One from 31 to 35 on an axis ending at 30 gets its bottom above
      // its top and is skipped.
      const double top = yOf(std::min(band.To, scale_.Max));
      const double bottom = yOf(std::max(band.From, scale_.Min));
      if (bottom > top) p.fillRect(QRectF(area.left(), top, area.width(), bottom - top), band.Colour);
    }
    p.setPen(kMinorGrid);
    for (double tick : valueTicks_) {
      for (int m = 1; m <= ValueAxisScale::MinorCount; ++m) {
        const double v = tick + scale_.Step * m / (ValueAxisScale::MinorCount + 1);
        // Drops the minor lines that would follow the topmost tick.
        if (v < scale_.Max) p.drawLine(QPointF(area.left(), yOf(v)), QPointF(area.right(), yOf(v)));
      }
    }
    const QFontMetrics metrics(font());
    for (double tick : valueTicks_) {
      const double y = yOf(tick);
      p.setPen(kMajorGrid);
      p.drawLine(QPointF(area.left(), y), QPointF(area.right(), y));
      p.setPen(kLabel);
      const QString label = FromUtf8(ValueAxisLabel(tick));
      p.drawText(QRectF(0, y - metrics.height() / 2.0, area.left() - 6, metrics.height()),
                 Qt::AlignRight | Qt::AlignVCenter, label);
    }
  }
  p.setPen(kAxis);
  // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1.
  p.drawRect(area.adjusted(0, 0, -1, -1));
  backgroundStale_ = false;
}

void TrendPlot::paintEvent(QPaintEvent*) {
  // The size check also catches a changed pixel ratio, which need not come with a resize.
  if (backgroundStale_ || background_.size() != size() * devicePixelRatioF()) PaintBackground();
  QPainter p(this);
  p.drawPixmap(0, 0, background_);
  const QRect area = PlotArea();
  const double span = window_.Span();
  // Written this way round so that a NaN span also stops here, before xOf divides by it.
  if (!(span > 0)) return;
  auto xOf = [&](double t) { return area.left() + (t - window_.Min) / span * area.width(); };

  // The time grid and labels slide every second; four minor lines between labelled minutes.
  const QFontMetrics metrics(font());
  if (timeLabels_.size() >= 2) {
    const double labelStep = timeLabels_[1].X - timeLabels_[0].X;
    p.setPen(kMinorGrid);
    // Starts one step early to fill the stretch left of the first label. With labels at 10:02 and
    // 10:04 and a window from 10:01, it starts at 10:00 and the first line inside is at 10:01:12.
    // The step must be positive for the loop to end.
    for (double t = timeLabels_.front().X - labelStep; t <= window_.Max; t += labelStep) {
      for (int m = 1; m <= 4; ++m) {
        const double x = xOf(t + labelStep * m / 5.0);
        if (x > area.left() && x < area.right()) p.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
      }
    }
  }
  for (const TimeAxisLabel& label : timeLabels_) {
    const double x = xOf(label.X);
    // Half a pixel of tolerance keeps a label that rounding puts just outside the edge.
    if (x < area.left() - 0.5 || x > area.right() + 0.5) continue;
    p.setPen(kMajorGrid);
    p.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
    p.setPen(kLabel);
    const QString text = FromUtf8(label.Text);
    const int w = metrics.horizontalAdvance(text);
    p.drawText(QPointF(x - w / 2.0, area.bottom() + 4 + metrics.ascent()), text);
  }

  // The marks: a line across the plot and the label at its top, inside the plot area.
  if (!marks_.empty()) {
    p.save();
    p.setClipRect(area.adjusted(1, 1, -1, -1));
    for (const TimeMark& mark : marks_) {
      // Clipping alone would hide the line of a mark just left of the window but could leave part
      // of its label showing.
      if (mark.Time < window_.Min || mark.Time > window_.Max) continue;
      const double x = xOf(mark.Time);
      p.setPen(QPen(mark.Colour, 1, Qt::DashLine));
      p.drawLine(QPointF(x, area.top() + 1), QPointF(x, area.bottom() - 1));
      if (!mark.Label.isEmpty()) {
        p.setPen(mark.Colour);
        p.drawText(QPointF(x + 2, area.top() + 2 + metrics.ascent()), mark.Label);
      }
    }
    p.restore();
  }

  // The lines, clipped to the plot area; only the points in the window and one on either side.
  const double valueSpan = scale_.Max - scale_.Min;
  if (!(valueSpan > 0)) return;
  p.setClipRect(area.adjusted(1, 1, -1, -1));
  for (const Series& s : series_) {
    const auto& pts = s.Points;
    auto begin = std::lower_bound(pts.begin(), pts.end(), window_.Min,
                                  [](const ChartPoint& point, double t) { return point.X < t; });
    auto end = std::upper_bound(pts.begin(), pts.end(), window_.Max,
                                [](double t, const ChartPoint& point) { return t < point.X; });
    // The neighbours outside the window let the line run to the edge of the plot instead of
    // stopping at the last point inside.
    if (begin != pts.begin()) --begin;
    if (end != pts.end()) ++end;
    if (end - begin < 2) continue;
    // A one-pixel cosmetic pen keeps to the painter's fast line path; wider pens go through
    // the stroker, which costs several times as much for 600 points.
    QPen pen(s.Colour, 1);
    pen.setCosmetic(true);
    p.setPen(pen);
    // One polyline per unbroken run of points; a silent stretch is left blank.
    scratch_.clear();
    for (auto it = begin; it != end; ++it) {
      // A point with Break starts a new run: A, B, C with Break, D gives the lines A-B and C-D. A
      // run of a single point draws nothing.
      if (it->Break && !scratch_.isEmpty()) {
        if (scratch_.size() >= 2) p.drawPolyline(scratch_);
        scratch_.clear();
      }
      scratch_.append(QPointF(xOf(it->X), area.bottom() - (it->Y - scale_.Min) / valueSpan * area.height()));
    }
    if (scratch_.size() >= 2) p.drawPolyline(scratch_);
  }
  // Drawn last, over the lines; a cursor zoomed or panned out of the window is hidden but keeps
  // its time.
  if (hasRange_ && !std::isnan(cursorTime_) && cursorTime_ >= window_.Min && cursorTime_ <= window_.Max) {
    p.setPen(QPen(kLabel, 1, Qt::DashLine));
    p.drawLine(QPointF(xOf(cursorTime_), area.top()), QPointF(xOf(cursorTime_), area.bottom()));
  }
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
  // Deltas add up to whole notches, so a touchpad's many small deltas zoom as far as a wheel's.
  wheelRemainder_ += event->angleDelta().y();
  // Division truncates towards zero and the rest is carried over: three deltas of 50 give one step
  // and leave 30.
  const int steps = wheelRemainder_ / kWheelStep;
  wheelRemainder_ -= steps * kWheelStep;
  if (steps != 0) {
    const QRect area = PlotArea();
    // The anchor is the pointer's place across the plot, 0 at the left edge and 0.5 in the middle.
    ZoomSteps(steps, (event->position().x() - area.left()) / std::max(1, area.width()));
  }
  event->accept();
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    lastX_ = event->position().x();
  }
  event->accept();
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
  if (!dragging_) {
    const QRect area = PlotArea();
    if (hasRange_ && area.contains(event->position().toPoint()))
      SetCursor(window_.Min + (event->position().x() - area.left()) / std::max(1, area.width()) * window_.Span());
    return;
  }
  const double dx = event->position().x() - lastX_;
  lastX_ = event->position().x();
  // On a plot 600 pixels wide, a drag of 60 to the right pans by -0.1, the same as one press of
  // Left.
  PanFraction(-dx / std::max(1, PlotArea().width()));
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
  ResumeLive();
  event->accept();
}

void TrendPlot::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomSteps(1); break;
    case Qt::Key_Minus: ZoomSteps(-1); break;
    case Qt::Key_Left: PanFraction(-kPanPerKey); break;
    case Qt::Key_Right: PanFraction(kPanPerKey); break;
    case Qt::Key_Home: ResumeLive(); break;
    // Returns early, so a key not handled here neither moves the cursor nor is accepted below.
    default: QWidget::keyPressEvent(event); return;
  }
  // Keyboard users read the values in the middle of the window.
  if (hasRange_) SetCursor(window_.Min + window_.Span() / 2);
  event->accept();
}

}  // namespace orb
