#include "review/report_pdf.h"

#include <QFile>
#include <QFontDatabase>
#include <QImage>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cmath>

#include "common/datetime.h"
#include "common/numtext.h"
#include "mainwindow/trend_plot.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

constexpr std::array<HeatLevel, 5> kLevels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                              HeatLevel::Caution, HeatLevel::AlmostSafe};

QColor ToColour(Rgb c, int alpha = 255) { return QColor(c.R, c.G, c.B, alpha); }

// The page's face: IPA P Gothic, TrueType outlines that are embedded as a subset, so the page
// prints and its text can be searched on a machine without the font. Its glyphs each stand for one
// character; a face that shares glyphs with the Kangxi radicals gives 日 back as ⽇ when the text is
// copied out. It has no bold; headings are set larger instead of synthesised bold.
QFont PageFont(double points) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setStyleStrategy(QFont::PreferOutline);
  font.setPointSizeF(points);
  return font;
}

QString Duration(int minutes) { return FromUtf8(HoursMinutesText(minutes)); }

}  // namespace

QString DayTitle(DayCount day) {
  static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
  // Day 0, 1899-12-30, was a Saturday.
  const long long whole = static_cast<long long>(std::floor(day));
  const int weekday = static_cast<int>(((whole + 6) % 7 + 7) % 7);
  return FromUtf8(FormatDateTime("yyyy/mm/dd", day)) + QStringLiteral(" (") + QString::fromUtf8(kWeekdays[weekday]) +
         QStringLiteral(")");
}

QImage RenderDayChart(const std::vector<DayFileMinute>& ordered, MainQuantity quantity,
                      const HeatStressSettings& settings, DayCount day, int width, int height, int fontPixels) {
  TrendPlot plot;
  QFont font = plot.font();
  font.setPixelSize(fontPixels);
  plot.setFont(font);
  plot.resize(width, height);
  plot.AddSeries(FromUtf8(MainQuantityName(quantity)), QColor(0, 110, 0), FromUtf8(MainQuantityUnit(quantity)));
  std::vector<TrendPlot::Band> bands;
  if (quantity == MainQuantity::WbgtOutdoor || quantity == MainQuantity::WbgtIndoor) {
    const double* t = settings.Thresholds;
    const std::array<std::pair<double, double>, 4> ranges = {{{t[0], 1e9}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
    for (std::size_t i = 0; i < ranges.size(); ++i)
      bands.push_back({ranges[i].first, ranges[i].second, ToColour(HeatLevelBackground(kLevels[i]), 60)});
  }
  plot.SetBands(std::move(bands));
  plot.SetRange(day, day + 1.0);
  plot.SetSeriesPoints(0, DayChartPoints(ordered, quantity));
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::white);
  plot.render(&image);
  return image;
}

bool WriteDayReportPdf(const QString& path, const QString& station, const DayReportFigures& f,
                       const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  QPdfWriter writer(&file);
  SetUpReportWriter(writer, QString::fromUtf8("暑さ指数 日報 ") + DayTitle(f.Day));
  QPainter p;
  if (!p.begin(&writer)) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを作成できません");
    return false;
  }
  PaintDayReportPage(p, writer, station, f, ordered, settings);
  return FinishReportPdf(p, file, error);
}

bool FinishReportPdf(QPainter& painter, QFile& file, QString* error) {
  if (!painter.end()) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを書き込めません");
    return false;
  }
  file.close();
  if (file.error() != QFileDevice::NoError) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  return true;
}

QFont ReportFont(double points) { return PageFont(points); }

void SetUpReportWriter(QPdfWriter& writer, const QString& title) {
  writer.setPageSize(QPageSize(QPageSize::A4));
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  writer.setResolution(300);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("ORB monitor"));
}

void PaintDayReportPage(QPainter& p, QPdfWriter& writer, const QString& station, const DayReportFigures& f,
                        const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings) {
  const double mm = writer.resolution() / 25.4;
  const double pageWidth = writer.width();
  double y = 0;
  auto text = [&](double x, double points, const QString& s) {
    p.setFont(PageFont(points));
    const QFontMetricsF metrics(p.font(), &writer);
    p.setPen(Qt::black);
    p.drawText(QPointF(x, y + metrics.ascent()), s);
    return metrics.height();
  };

  const QString index = FromUtf8(MainQuantityName(f.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor));
  // Boxes for the names of the person responsible and the checker, top right, as such daily
  // records are signed on paper.
  {
    const double boxWidth = 28 * mm;
    const double headHeight = 6 * mm;
    const double boxHeight = 22 * mm;
    const std::array<const char*, 2> roles = {"責任者", "確認者"};
    for (std::size_t i = 0; i < roles.size(); ++i) {
      const QRectF box(pageWidth - (roles.size() - i) * boxWidth, 0, boxWidth, boxHeight);
      p.setPen(QPen(Qt::black, 0.3 * mm));
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.drawLine(QPointF(box.left(), box.top() + headHeight), QPointF(box.right(), box.top() + headHeight));
      p.setFont(PageFont(9));
      p.drawText(QRectF(box.left(), box.top(), box.width(), headHeight), Qt::AlignCenter, QString::fromUtf8(roles[i]));
    }
  }
  y += text(0, 18, QString::fromUtf8("暑さ指数 日報")) + 2 * mm;
  y += text(0, 11, QString::fromUtf8("観測点: ") + station) + 1 * mm;
  y += text(0, 11, QString::fromUtf8("日付: ") + DayTitle(f.Day) + QString::fromUtf8("　　指標: ") + index) + 4 * mm;

  // The curve, drawn by the same chart as the window's, at print resolution.
  y += text(0, 10, index + QString::fromUtf8(" 1分平均 [℃]　背景はレベル帯")) + 1 * mm;
  const double chartHeight = 62 * mm;
  const QImage chart = RenderDayChart(ordered, f.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor,
                                      settings, f.Day, static_cast<int>(pageWidth / 1.5),
                                      static_cast<int>(chartHeight / 1.5), 22);
  p.drawImage(QRectF(0, y, pageWidth, chartHeight), chart);
  y += chartHeight + 6 * mm;

  const QString maximum = f.MaxWbgt ? FromUtf8(FormatFixed(*f.MaxWbgt, 1)) + QString::fromUtf8(" ℃ (") +
                                          FromUtf8(FormatDateTime("hh:nn", f.MaxWbgtTime)) + QStringLiteral(")")
                                    : QString::fromUtf8("記録なし");
  y += text(0, 12, QString::fromUtf8("最高 ") + index + QString::fromUtf8(" (1分平均): ") + maximum) + 1.5 * mm;
  const QString airMaximum = f.MaxAirTemp ? FromUtf8(FormatFixed(*f.MaxAirTemp, 1)) + QString::fromUtf8(" ℃ (") +
                                                FromUtf8(FormatDateTime("hh:nn", f.MaxAirTempTime)) + QStringLiteral(")")
                                          : QString::fromUtf8("記録なし");
  y += text(0, 12, QString::fromUtf8("最高気温: ") + airMaximum) + 4 * mm;

  y += text(0, 12, QString::fromUtf8("レベル別の時間")) + 1.5 * mm;
  for (HeatLevel level : kLevels) {
    const int minutes = f.LevelMinutes[static_cast<std::size_t>(level)];
    const double row = 6.5 * mm;
    p.fillRect(QRectF(0, y + 0.8 * mm, 12 * mm, row - 1.6 * mm), ToColour(HeatLevelBackground(level)));
    p.setPen(QPen(Qt::black, 0.2 * mm));
    p.drawRect(QRectF(0, y + 0.8 * mm, 12 * mm, row - 1.6 * mm));
    text(15 * mm, 11, FromUtf8(HeatLevelName(level)));
    text(50 * mm, 11, Duration(minutes) + QString::fromUtf8(" (") + QString::number(minutes) + QString::fromUtf8("分)"));
    y += row;
  }
  y += 4 * mm;

  y += text(0, 12, QString::fromUtf8("作業場の基準 (WBGT 28以上 または 気温 31℃以上)")) + 2 * mm;
  // Each figure as a bar against its limit, the limit marked by a line.
  auto bar = [&](const QString& label, int minutes, int limit, bool over, const QString& verdict) {
    text(0, 11, label + QStringLiteral(" ") + Duration(minutes) + QString::fromUtf8("　上限 ") + Duration(limit) +
                    QString::fromUtf8("　") + verdict);
    y += 7 * mm;
    const double width = pageWidth - 20 * mm;
    const double scale = width / std::max(limit * 2.0, static_cast<double>(minutes));
    const QRectF frame(0, y, width, 5 * mm);
    p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    p.fillRect(QRectF(0, y, minutes * scale, 5 * mm), over ? QColor(220, 0, 0) : QColor(110, 110, 110));
    const double limitX = limit * scale;
    p.setPen(QPen(Qt::black, 0.6 * mm));
    p.drawLine(QPointF(limitX, y - 1.5 * mm), QPointF(limitX, y + 6.5 * mm));
    y += 6.5 * mm;
    text(limitX - 5 * mm, 8, QString::fromUtf8("上限 ") + Duration(limit));
    y += 6 * mm;
  };
  const QString runStart = f.LongestContinuousHot > 0 ? QString::fromUtf8(" (") +
                                                            FromUtf8(FormatDateTime("hh:nn", f.LongestContinuousStart)) +
                                                            QString::fromUtf8("から)")
                                                      : QString();
  bar(QString::fromUtf8("連続の最長") + runStart, f.LongestContinuousHot, ExposureCounter::kContinuousLimitMinutes,
      f.ContinuousLimitReached(), f.ContinuousLimitReached() ? QString::fromUtf8("到達") : QString::fromUtf8("未満"));
  bar(QString::fromUtf8("1日の合計"), f.TotalHot, ExposureCounter::kDailyLimitMinutes, f.DailyLimitPassed(),
      f.DailyLimitPassed() ? QString::fromUtf8("超過") : QString::fromUtf8("以内"));
  y += 2 * mm;

  y += text(0, 11, QString::fromUtf8("欠測: ") + QString::number(f.MissingMinutes) + QString::fromUtf8("分　記録: ") +
                       QString::number(f.RecordedMinutes) + QString::fromUtf8("分　読めない行: ") +
                       QString::number(f.SkippedLines)) +
       4 * mm;

  // The highest minute average of each hour, two rows of twelve, each in its level's colour.
  y += text(0, 12, QString::fromUtf8("時間ごとの最高 ") + index + QString::fromUtf8(" (1分平均) [℃]")) + 1.5 * mm;
  {
    const double cellWidth = pageWidth / 12;
    const double headHeight = 5 * mm;
    const double valueHeight = 7 * mm;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 12; ++column) {
        const int hour = row * 12 + column;
        const QRectF head(column * cellWidth, y, cellWidth, headHeight);
        const QRectF cell(column * cellWidth, y + headHeight, cellWidth, valueHeight);
        const std::optional<double>& value = f.HourlyMaxWbgt[static_cast<std::size_t>(hour)];
        p.fillRect(head, QColor(235, 235, 235));
        QColor ink = Qt::black;
        if (value) {
          const HeatLevel level = LevelOf(*value, settings);
          p.fillRect(cell, ToColour(HeatLevelBackground(level)));
          ink = ToColour(HeatLevelText(level));
        }
        p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
        p.setBrush(Qt::NoBrush);
        p.drawRect(head);
        p.drawRect(cell);
        p.setFont(PageFont(8));
        p.setPen(Qt::black);
        p.drawText(head, Qt::AlignCenter, QString::number(hour) + QString::fromUtf8("時"));
        p.setFont(PageFont(10));
        p.setPen(ink);
        p.drawText(cell, Qt::AlignCenter, value ? FromUtf8(FormatFixed(*value, 1)) : QStringLiteral("--"));
      }
      y += headHeight + valueHeight;
    }
  }
  p.setPen(QColor(90, 90, 90));
  p.setFont(PageFont(8));
  p.drawText(QRectF(0, writer.height() - 6 * mm, pageWidth, 6 * mm), Qt::AlignLeft | Qt::AlignBottom,
             QString::fromUtf8("1分平均の記録ファイルから作成 (ORB monitor)"));
}

}  // namespace orb
