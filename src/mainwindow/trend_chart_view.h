#pragma once
// A trend chart that slides with the clock. The wheel zooms the time axis and a drag pans it;
// either pauses the sliding window so the user can look back, and a double click (or Home)
// returns to the live ten minutes.
#include <QChartView>

namespace orb {

class TrendChartView : public QChartView {
  Q_OBJECT
 public:
  explicit TrendChartView(QChart* chart, QWidget* parent = nullptr);

  bool Paused() const { return paused_; }
  void ResumeLive();

 signals:
  void liveResumed();

 protected:
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void ZoomTime(double factor);
  void PanPixels(double dx);

  bool paused_ = false;
  bool dragging_ = false;
  QPointF lastPos_;
};

}  // namespace orb
