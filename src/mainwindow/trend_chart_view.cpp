/*
 * Reduces wheel, mouse and key events to two operations, ZoomTime and PanPixels, which both set
 * paused_ before they move the chart. ResumeLive only clears that flag and emits liveResumed; the
 * axes stay where they are until something else sets them.
 */
#include "mainwindow/trend_chart_view.h"

#include <QDateTimeAxis>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

namespace orb {

TrendChartView::TrendChartView(QChart* chart, QWidget* parent) : QChartView(chart, parent) {
  setFocusPolicy(Qt::StrongFocus);
  setRenderHint(QPainter::Antialiasing, false);
}

void TrendChartView::ResumeLive() {
  paused_ = false;
  emit liveResumed();
}

void TrendChartView::ZoomTime(double factor) {
  paused_ = true;
  QRectF area = chart()->plotArea();
  const double centre = area.center().x();
  // A factor below 1 narrows the rectangle that zoomIn spreads over the plot. As 0.8 * 1.25 = 1, a
  // step in and a step out cancel.
  area.setWidth(area.width() * factor);
  area.moveCenter(QPointF(centre, area.center().y()));
  // Only the time axis zooms; the value axis keeps following the data.
  chart()->zoomIn(QRectF(area.left(), chart()->plotArea().top(), area.width(), chart()->plotArea().height()));
}

void TrendChartView::PanPixels(double dx) {
  paused_ = true;
  // scroll moves the visible area, so the sign is turned to make the curve follow the pointer.
  chart()->scroll(-dx, 0);
}

void TrendChartView::wheelEvent(QWheelEvent* event) {
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) ZoomTime(steps > 0 ? 0.8 : 1.25);
  event->accept();
}

void TrendChartView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    lastPos_ = event->position();
  }
  QChartView::mousePressEvent(event);
}

void TrendChartView::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_) {
    const double dx = event->position().x() - lastPos_.x();
    // Each move pans only by the distance since the one before.
    lastPos_ = event->position();
    if (dx != 0) PanPixels(dx);
  }
  QChartView::mouseMoveEvent(event);
}

void TrendChartView::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragging_ = false;
  QChartView::mouseReleaseEvent(event);
}

void TrendChartView::mouseDoubleClickEvent(QMouseEvent* event) {
  ResumeLive();
  event->accept();
}

void TrendChartView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal: ZoomTime(0.8); break;
    case Qt::Key_Minus: ZoomTime(1.25); break;
    // Same as a drag 40 pixels to the right: earlier times come into view.
    case Qt::Key_Left: PanPixels(40); break;
    case Qt::Key_Right: PanPixels(-40); break;
    case Qt::Key_Home: ResumeLive(); break;
    default: QChartView::keyPressEvent(event); return;
  }
  event->accept();
}

}  // namespace orb
