/*
 * Paints the daily heat-stress report with a QPainter onto A4 pages and writes it to a PDF file.
 * Both file-writing entry points share one routine that opens the file, sets up the writer, paints
 * and finishes; a null extras pointer selects the short form without the events table. Painting
 * moves down the page by a position y in the writer's pixels, and the first page returns its last
 * y so the events table can start below it. The order matters: the writer is set up before the
 * painter begins, and the painter ends before the file is closed.
 */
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

// Worst level first. This is the row order of the time-in-level list, and RenderDayChart pairs the
// first four entries by index with its threshold ranges, so a change of order here would give the
// bands the wrong colours.
constexpr std::array<HeatLevel, 5> kLevels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                              HeatLevel::Caution, HeatLevel::AlmostSafe};

// Opaque unless an alpha is given; the chart's bands use a low alpha so they stay a pale
// background.
QColor ToColour(Rgb c, int alpha = 255) { return QColor(c.R, c.G, c.B, alpha); }

// The page's face: IPA P Gothic, TrueType outlines that are embedded as a subset, so the page
// prints and its text can be searched on a machine without the font. Its glyphs each stand for one
// character; a face that shares glyphs with the Kangxi radicals gives 日 back as ⽇ when the text is
// copied out. It has no bold; headings are set larger instead of synthesised bold.
QFont PageFont(double points) {
  QFont font(QStringLiteral("IPAPGothic"));
  // Asks Qt's font matching for an outline face, which stays sharp at any print size, rather than
  // a bitmap one.
  font.setStyleStrategy(QFont::PreferOutline);
  font.setPointSizeF(points);
  return font;
}

QString Duration(int minutes) { return FromUtf8(HoursMinutesText(minutes)); }

// Declared ahead because the public functions below call these helpers before their bodies appear.
bool WriteReport(const QString& path, const QString& station, const DayReportFigures& f,
                 const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                 const DayReportExtras* extras, QString* error);
// The first page; returns where its figures end (the events table may go on below).
double PaintFirstPage(QPainter& p, QPdfWriter& writer, const QString& station, const DayReportFigures& f,
                      const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                      const DayReportExtras* extras);
void PaintFooter(QPainter& p, QPdfWriter& writer, const DayReportExtras* extras);

}  // namespace

QString DayTitle(DayCount day) {
  static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
  // Day 0, 1899-12-30, was a Saturday.
  const long long whole = static_cast<long long>(std::floor(day));
  // Sunday is 0. Day 0 gives (0 + 6) % 7 = 6, Saturday, and day 1 gives 0, Sunday. The second + 7
  // and % 7 are for days before day 0, where % can be negative: day -7 gives -1, then 6, again
  // Saturday.
  const int weekday = static_cast<int>(((whole + 6) % 7 + 7) % 7);
  return FromUtf8(FormatDateTime("yyyy/mm/dd", day)) + QStringLiteral(" (") + QString::fromUtf8(kWeekdays[weekday]) +
         QStringLiteral(")");
}

// Sets up a chart widget that is never shown and renders it into an image. Being a widget, it
// needs a running QApplication and the GUI thread. The day must be the start of the day, since the
// time axis is taken from it.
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
    // The thresholds are read as lower limits from the highest level down. With 31, 28, 25 and 21,
    // the ranges become 31 and up, 28 to 31, 25 to 28 and 21 to 25. Below the last one no band is
    // drawn, so AlmostSafe stays white.
    const double* t = settings.Thresholds;
    // 1e9 stands in for an open upper end, far above any reading.
    const std::array<std::pair<double, double>, 4> ranges = {{{t[0], 1e9}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
    for (std::size_t i = 0; i < ranges.size(); ++i)
      bands.push_back({ranges[i].first, ranges[i].second, ToColour(HeatLevelBackground(kLevels[i]), 60)});
  }
  plot.SetBands(std::move(bands));
  // DayCount is in days, so + 1.0 covers the full 24 hours even when the records stop earlier.
  plot.SetRange(day, day + 1.0);
  // Index 0 is the series added above, so AddSeries has to come first.
  plot.SetSeriesPoints(0, DayChartPoints(ordered, quantity));
  QImage image(width, height, QImage::Format_RGB32);
  // A new QImage holds undefined pixels, so it is filled before the widget is rendered over it.
  image.fill(Qt::white);
  plot.render(&image);
  return image;
}

bool WriteDayReportPdf(const QString& path, const QString& station, const DayReportFigures& f,
                       const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings, QString* error) {
  return WriteReport(path, station, f, ordered, settings, nullptr, error);
}

bool WriteDayReportPdf(const QString& path, const QString& station, const DayReportFigures& f,
                       const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                       const DayReportExtras& extras, QString* error) {
  return WriteReport(path, station, f, ordered, settings, &extras, error);
}

namespace {

// Returns false as soon as a step fails, with a reason in error when the caller passed one. The
// file is declared before the writer and the writer before the painter, so they are destroyed in
// the reverse order and neither outlives what it writes to.
bool WriteReport(const QString& path, const QString& station, const DayReportFigures& f,
                 const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                 const DayReportExtras* extras, QString* error) {
  QFile file(path);
  // Truncate empties an existing report at once, so a failure later on does not leave the old one
  // in place.
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  QPdfWriter writer(&file);
  // Page size, margins and resolution have to be set before begin, because the painter's
  // coordinates and the first page follow from them.
  SetUpReportWriter(writer, QString::fromUtf8("暑さ指数 日報 ") + DayTitle(f.Day));
  QPainter p;
  if (!p.begin(&writer)) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを作成できません");
    return false;
  }
  if (extras != nullptr) PaintDayReportPages(p, writer, station, f, ordered, settings, *extras);
  else PaintDayReportPage(p, writer, station, f, ordered, settings);
  return FinishReportPdf(p, file, error);
}

}  // namespace

bool FinishReportPdf(QPainter& painter, QFile& file, QString* error) {
  // Ending the painter makes the writer complete the PDF, so it must happen while the file is
  // still open.
  if (!painter.end()) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを書き込めません");
    return false;
  }
  // Closing writes out what is still buffered, so the file's error is looked at after it and not
  // before; a full disk may show up only here.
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
  // A4 is 210 by 297 mm, so 15 mm on each side leaves 180 by 267 mm to paint on. The origin is the
  // corner inside the margins, and width() and height() of the writer give this inner area.
  writer.setPageMargins(QMarginsF(15, 15, 15, 15), QPageLayout::Millimeter);
  // At 300 dots per inch a millimetre is about 11.8 units. The painting code takes its scale from
  // resolution(), so its sizes in mm hold if this changes.
  writer.setResolution(300);
  writer.setTitle(title);
  writer.setCreator(QStringLiteral("ORB monitor"));
}

void PaintDayReportPage(QPainter& p, QPdfWriter& writer, const QString& station, const DayReportFigures& f,
                        const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings) {
  // The returned end position is dropped, as nothing follows the figures in this form.
  PaintFirstPage(p, writer, station, f, ordered, settings, nullptr);
}

namespace {

// Lays the page out from top to bottom with y as the running position. Sizes are given in mm and
// turned into writer units. There is no check against the page's end here, so a new block or a
// larger gap must still leave room for the footer.
double PaintFirstPage(QPainter& p, QPdfWriter& writer, const QString& station, const DayReportFigures& f,
                      const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                      const DayReportExtras* extras) {
  const double mm = writer.resolution() / 25.4;
  const double pageWidth = writer.width();
  double y = 0;
  // Draws one line with its top, not its baseline, at the current y and returns its height without
  // moving y. Callers add the result to go down, or ignore it to put more text in the same row. It
  // leaves the font changed and the pen black.
  auto text = [&](double x, double points, const QString& s) {
    p.setFont(PageFont(points));
    // Measured for the writer; screen metrics would give heights for another resolution and the
    // lines would overlap.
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
      // Counted from the right edge: on 180 mm the boxes start at 124 and 152 mm. y is not moved,
      // so the title and the lines below it run beside the boxes on the left.
      const QRectF box(pageWidth - (roles.size() - i) * boxWidth, 0, boxWidth, boxHeight);
      p.setPen(QPen(Qt::black, 0.3 * mm));
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.drawLine(QPointF(box.left(), box.top() + headHeight), QPointF(box.right(), box.top() + headHeight));
      p.setFont(PageFont(9));
      p.drawText(QRectF(box.left(), box.top(), box.width(), headHeight), Qt::AlignCenter, QString::fromUtf8(roles[i]));
    }
  }
  // Today's report is of the minutes up to now, and says so.
  const QString asOf = f.SoFar() ? FromUtf8(FormatDateTime("hh:nn", f.Day + f.DayMinutes / 1440.0)) +
                                       QString::fromUtf8(" 時点")
                                 : QString();
  // For a day still in progress the title carries the time: with DayMinutes at 870 it reads 14:30
  // 時点.
  y += text(0, 18, QString::fromUtf8("暑さ指数 日報") + (f.SoFar() ? QString::fromUtf8(" (") + asOf + ')' : QString())) +
       2 * mm;
  y += text(0, 11, QString::fromUtf8("観測点: ") + station) + 1 * mm;
  y += text(0, 11, QString::fromUtf8("日付: ") + DayTitle(f.Day) + QString::fromUtf8("　　指標: ") + index +
                       (f.SoFar() ? QString::fromUtf8("　　") + asOf : QString())) +
       4 * mm;

  // The curve, drawn by the same chart as the window's, at print resolution.
  y += text(0, 10, index + QString::fromUtf8(" 1分平均 [℃]　背景はレベル帯")) + 1 * mm;
  const double chartHeight = 54 * mm;
  // Drawn at two thirds of the page's resolution, about 200 dots per inch, and stretched when
  // placed. The image is some 1417 by 425 pixels, and its 22 pixel font comes out near 8 points on
  // paper.
  const QImage chart = RenderDayChart(ordered, f.UseIndoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor,
                                      settings, f.Day, static_cast<int>(pageWidth / 1.5),
                                      static_cast<int>(chartHeight / 1.5), 22);
  p.drawImage(QRectF(0, y, pageWidth, chartHeight), chart);
  y += chartHeight + 6 * mm;

  // Without a value the time means nothing, so both are replaced by the words for no record.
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
    // Indexed by the level's enum value, not by the row, because kLevels runs in its own order.
    const int minutes = f.LevelMinutes[static_cast<std::size_t>(level)];
    const double row = 6.5 * mm;
    p.fillRect(QRectF(0, y + 0.8 * mm, 12 * mm, row - 1.6 * mm), ToColour(HeatLevelBackground(level)));
    p.setPen(QPen(Qt::black, 0.2 * mm));
    // The outline relies on the empty brush set for the sign-off boxes; a filled brush would paint
    // over the colour just laid down.
    p.drawRect(QRectF(0, y + 0.8 * mm, 12 * mm, row - 1.6 * mm));
    // The heights returned here are ignored, since both texts share the row and y then moves by
    // the fixed row height.
    text(15 * mm, 11, FromUtf8(HeatLevelName(level)));
    text(50 * mm, 11, Duration(minutes) + QString::fromUtf8(" (") + QString::number(minutes) + QString::fromUtf8("分)"));
    y += row;
  }
  // Minutes recorded without a WBGT, so that the levels add up to the recorded minutes.
  if (f.NoWbgtMinutes > 0) {
    text(15 * mm, 11, QString::fromUtf8("WBGTなし"));
    text(50 * mm, 11, Duration(f.NoWbgtMinutes) + QString::fromUtf8(" (") + QString::number(f.NoWbgtMinutes) +
                          QString::fromUtf8("分)"));
    y += 6.5 * mm;
  }
  y += 3 * mm;

  // The two limits are where a report to the person responsible and measures (rest, shorter work)
  // are due, not a cap on the hours worked.
  y += text(0, 12, QString::fromUtf8("報告・対策の基準 (WBGT 28以上 または 気温 31℃以上の時間)")) + 0.5 * mm;
  y += text(0, 8, QString::fromUtf8("基準に達したら責任者に報告し、休憩・作業時間の短縮などの対策をとる目安です (作業時間の上限ではありません)")) +
       2 * mm;
  // Each figure as a bar against its limit, the limit marked by a line.
  auto bar = [&](const QString& label, int minutes, int limit, bool over, const QString& verdict) {
    text(0, 11, label + QStringLiteral(" ") + Duration(minutes) + QString::fromUtf8("　報告・対策の基準 ") + Duration(limit) +
                    QString::fromUtf8("　") + verdict);
    y += 7 * mm;
    const double width = pageWidth - 20 * mm;
    // The scale spans twice the limit, or the minutes if they are more, so the bar never leaves
    // its frame. In a 160 mm frame with a limit of 60, 45 minutes give a 60 mm bar and the mark at
    // 80 mm; 300 minutes fill the frame and the mark moves to 32 mm.
    const double scale = width / std::max(limit * 2.0, static_cast<double>(minutes));
    const QRectF frame(0, y, width, 5 * mm);
    p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
    p.setBrush(Qt::NoBrush);
    p.drawRect(frame);
    p.fillRect(QRectF(0, y, minutes * scale, 5 * mm), over ? QColor(220, 0, 0) : QColor(110, 110, 110));
    const double limitX = limit * scale;
    p.setPen(QPen(Qt::black, 0.6 * mm));
    // Drawn after the bar so it stays visible on top of it, and 1.5 mm longer than the 5 mm frame
    // at both ends.
    p.drawLine(QPointF(limitX, y - 1.5 * mm), QPointF(limitX, y + 6.5 * mm));
    y += 6.5 * mm;
    text(limitX - 5 * mm, 8, QString::fromUtf8("基準 ") + Duration(limit));
    y += 5 * mm;
  };
  // The start time is added only when there was a hot run, as it has no meaning for a length of 0.
  const QString runStart = f.LongestContinuousHot > 0 ? QString::fromUtf8(" (") +
                                                            FromUtf8(FormatDateTime("hh:nn", f.LongestContinuousStart)) +
                                                            QString::fromUtf8("から)")
                                                      : QString();
  // The run is judged as reached or not, the daily total below as exceeded or within; the two
  // verdicts are worded differently because they come from different tests.
  bar(QString::fromUtf8("連続の最長") + runStart, f.LongestContinuousHot, ExposureCounter::kContinuousLimitMinutes,
      f.ContinuousLimitReached(), f.ContinuousLimitReached() ? QString::fromUtf8("到達") : QString::fromUtf8("未満"));
  bar(QString::fromUtf8("1日の合計"), f.TotalHot, ExposureCounter::kDailyLimitMinutes, f.DailyLimitPassed(),
      f.DailyLimitPassed() ? QString::fromUtf8("超過") : QString::fromUtf8("以内"));
  y += 2 * mm;

  // Today: the minutes before the first row are not missing measurements, and are said apart.
  const QString missing =
      f.SoFar() ? asOf + QString::fromUtf8("　記録開始前: ") + QString::number(f.MinutesBeforeFirstRecord) +
                      QString::fromUtf8("分　欠測: ") + QString::number(f.MissingAfterFirstRecord())
                : QString::fromUtf8("欠測: ") + QString::number(f.MissingMinutes);
  // The text before ends in a bare number in both forms, and its unit 分 opens the part joined on
  // here.
  y += text(0, 11, missing + QString::fromUtf8("分　記録: ") + QString::number(f.RecordedMinutes) +
                       QString::fromUtf8("分　読めない行: ") + QString::number(f.SkippedLines)) +
       3 * mm;

  // The highest minute average of each hour, two rows of twelve, each in its level's colour.
  y += text(0, 12, QString::fromUtf8("時間ごとの最高 ") + index + QString::fromUtf8(" (1分平均) [℃]")) + 1.5 * mm;
  {
    const double cellWidth = pageWidth / 12;
    const double headHeight = 5 * mm;
    const double valueHeight = 7 * mm;
    for (int row = 0; row < 2; ++row) {
      for (int column = 0; column < 12; ++column) {
        // The upper row holds hours 0 to 11 and the lower 12 to 23: row 1, column 3 is 15時.
        const int hour = row * 12 + column;
        const QRectF head(column * cellWidth, y, cellWidth, headHeight);
        const QRectF cell(column * cellWidth, y + headHeight, cellWidth, valueHeight);
        const std::optional<double>& value = f.HourlyMaxWbgt[static_cast<std::size_t>(hour)];
        p.fillRect(head, QColor(235, 235, 235));
        // An hour without a value keeps black ink on an unfilled cell and shows two dashes, so it
        // cannot be taken for a low reading.
        QColor ink = Qt::black;
        if (value) {
          // The level is found from the full value, not from the one decimal printed in the cell.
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
  // The footer has a fixed place at the page's end, so it does not depend on y, and y still marks
  // the end of the figures when it is returned.
  PaintFooter(p, writer, extras);
  return y;
}

// Called for the first page and again for each page the events table adds. It changes the pen and
// font, so whatever is painted next must set its own.
void PaintFooter(QPainter& p, QPdfWriter& writer, const DayReportExtras* extras) {
  const double mm = writer.resolution() / 25.4;
  p.setPen(QColor(90, 90, 90));
  p.setFont(PageFont(8));
  // Without extras neither the time made nor the version is known, so a shorter line is used. The
  // sensor is left out when its text is empty.
  const QString made =
      extras == nullptr ? QString::fromUtf8("1分平均の記録ファイルから作成 (ORB monitor)")
                        : QString::fromUtf8("作成 ") + FromUtf8(FormatDateTime("yyyy/mm/dd hh:nn", extras->MadeAt)) +
                              QString::fromUtf8("　1分平均の記録ファイルと出来事の記録から作成 (ORB monitor ") +
                              extras->ProgramVersion + ')' +
                              (extras->Sensor.isEmpty() ? QString() : QString::fromUtf8("　センサー: ") + extras->Sensor);
  p.drawText(QRectF(0, writer.height() - 6 * mm, writer.width(), 6 * mm), Qt::AlignLeft | Qt::AlignBottom, made);
}

}  // namespace

// Paints the figures, then measures the events table in full before drawing it, so it can decide
// whether the table starts on this page or on a new one.
void PaintDayReportPages(QPainter& p, QPdfWriter& writer, const QString& station, const DayReportFigures& f,
                         const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                         const DayReportExtras& extras) {
  const double mm = writer.resolution() / 25.4;
  const double pageWidth = writer.width();
  // Above the footer.
  const double bottom = writer.height() - 7 * mm;
  double y = PaintFirstPage(p, writer, station, f, ordered, settings, &extras) + 3 * mm;

  // The events table: time, what, value, where, who; "what" wraps, the rest are short.
  const std::array<double, 5> widths = {14 * mm, 0, 16 * mm, 26 * mm, 26 * mm};
  // Zeroed so that the first column starts at the left edge; the others are added up below.
  std::array<double, 5> lefts{};
  // The text column takes what the fixed ones leave: 180 - 14 - 16 - 26 - 26 = 98 mm. The 0 in
  // widths is only a placeholder, and cellWidths holds the real value.
  const double whatWidth = pageWidth - widths[0] - widths[2] - widths[3] - widths[4];
  lefts[1] = widths[0];
  lefts[2] = lefts[1] + whatWidth;
  lefts[3] = lefts[2] + widths[2];
  lefts[4] = lefts[3] + widths[3];
  const std::array<double, 5> cellWidths = {widths[0], whatWidth, widths[2], widths[3], widths[4]};
  const QFont cellFont = PageFont(9);
  // The rows are measured with the same font and device they are drawn with; otherwise the text
  // could outgrow its cell.
  const QFontMetricsF cellMetrics(cellFont, &writer);
  const double pad = 0.7 * mm;
  const double headHeight = cellMetrics.height() + 2 * pad;
  const QString title = QString::fromUtf8("出来事 (警報・確認・対策)");
  const QFont titleFont = PageFont(12);
  const double titleHeight = QFontMetricsF(titleFont, &writer).height() + 1 * mm;

  // The painter carries on over the new page. The footer goes on first, and y returns to the top,
  // so the heading and column names have to be drawn again by the caller.
  auto newPage = [&] {
    writer.newPage();
    PaintFooter(p, writer, &extras);
    y = 0;
  };
  auto heading = [&](bool continued) {
    p.setFont(titleFont);
    p.setPen(Qt::black);
    p.drawText(QPointF(0, y + QFontMetricsF(titleFont, &writer).ascent()),
               title + (continued ? QString::fromUtf8(" (続き)") : QString()));
    y += titleHeight;
  };
  auto header = [&] {
    const std::array<const char*, 5> names = {"時刻", "内容", "値", "発生元", "記入者"};
    p.fillRect(QRectF(0, y, pageWidth, headHeight), QColor(235, 235, 235));
    p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
    p.setFont(cellFont);
    for (std::size_t c = 0; c < names.size(); ++c) {
      // Set again for each cell because the name is written in black, which would otherwise colour
      // the next border.
      p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
      p.drawRect(QRectF(lefts[c], y, cellWidths[c], headHeight));
      p.setPen(Qt::black);
      p.drawText(QRectF(lefts[c] + pad, y, cellWidths[c] - 2 * pad, headHeight), Qt::AlignVCenter | Qt::AlignLeft,
                 QString::fromUtf8(names[c]));
    }
    y += headHeight;
  };

  if (extras.Events.empty()) {
    // Room is needed for the heading and the one line under it, so that the heading is not left
    // alone at the page's end.
    if (y + titleHeight * 2 > bottom) newPage();
    heading(false);
    p.setFont(PageFont(10));
    p.drawText(QPointF(0, y + QFontMetricsF(PageFont(10), &writer).ascent()),
               QString::fromUtf8("この日の警報・確認・対策の記録はありません"));
    return;
  }
  // Each row as tall as its wrapped text.
  std::vector<std::array<QString, 5>> rows;
  // Runs parallel to rows: heights[r] belongs to rows[r].
  std::vector<double> heights;
  double tableHeight = titleHeight + headHeight;
  for (const ReportEvent& e : extras.Events) {
    // The order must match the column names in header and the widths above.
    rows.push_back({FromUtf8(e.TimeText), FromUtf8(e.What), FromUtf8(e.Value), FromUtf8(e.Where), FromUtf8(e.Who)});
    double height = headHeight;
    for (std::size_t c = 0; c < rows.back().size(); ++c) {
      // Has the inner width used for drawing and a height with practically no limit, so the text
      // wraps by width alone and the measured height is what it needs.
      const QRectF room(0, 0, cellWidths[c] - 2 * pad, 1e6);
      // The tallest cell sets the row, with one line plus padding as the least: a text wrapped
      // onto two lines makes its whole row two lines high.
      height = std::max(height, cellMetrics.boundingRect(room, Qt::TextWordWrap, rows.back()[c]).height() + 2 * pad);
    }
    heights.push_back(height);
    tableHeight += height;
  }
  // Below the figures when the whole table fits there; otherwise from the top of a page of its
  // own, going on over further pages as long as it needs.
  if (y + tableHeight > bottom) newPage();
  heading(false);
  header();
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const std::array<QString, 5>& cells = rows[r];
    const double height = heights[r];
    // Checked before anything of the row is drawn, so a row is moved whole to the next page and
    // not split between two.
    if (y + height > bottom) {
      newPage();
      heading(true);
      header();
    }
    p.setFont(cellFont);
    for (std::size_t c = 0; c < cells.size(); ++c) {
      p.setPen(QPen(QColor(120, 120, 120), 0.2 * mm));
      p.drawRect(QRectF(lefts[c], y, cellWidths[c], height));
      p.setPen(Qt::black);
      // Inset by the same padding that was added when measuring, so the text wraps at the same
      // places as it did there.
      p.drawText(QRectF(lefts[c] + pad, y + pad, cellWidths[c] - 2 * pad, height - 2 * pad),
                 Qt::AlignTop | Qt::AlignLeft | Qt::TextWordWrap, cells[c]);
    }
    y += height;
  }
}

}  // namespace orb
