/*
 * Draws the month report as a PDF, either for one station or for a site, where a summary table of
 * the stations comes first and each station's own report follows. The two Write functions open the
 * file, set up the writer and begin the painter; PaintMonthReportPages then draws on the page that
 * is current. Page holds the painter, the writer and the measures that the drawing functions
 * share, and positions are in device units made from millimetres. A vertical position y is carried
 * down the page by adding the height of what was just drawn. Colours come from the station's own
 * heat stress settings, so two stations of one site may colour the same WBGT differently.
 */
#include "review/month_report_pdf.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <cmath>
#include <functional>

#include "common/numtext.h"
#include "polling/poll_cycle.h"
#include "review/report_pdf.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }
QString Duration(int minutes) { return FromUtf8(HoursMinutesText(minutes)); }
QColor ToColour(Rgb c, int alpha = 255) { return QColor(c.R, c.G, c.B, alpha); }

// Most severe first, the order of the level columns and of the chart's bands. LevelMinutes is
// indexed by the enum's value instead, so a position in this list has to go through kLevels[i]
// before it is used there.
constexpr std::array<HeatLevel, 5> kLevels = {HeatLevel::Danger, HeatLevel::SevereWarning, HeatLevel::Warning,
                                              HeatLevel::Caution, HeatLevel::AlmostSafe};

// Drawing on one writer: the page's measures and text set in the report's face.
class Page {
 public:
  // The resolution is in dots per inch, so dividing by 25.4 gives device units per millimetre: 300
  // dpi makes about 11.8. The measures are taken once, so the writer's page layout has to be set
  // before a Page is made.
  Page(QPainter& painter, QPdfWriter& writer)
      : p(painter), w(writer), mm(writer.resolution() / 25.4), width(writer.width()), height(writer.height()) {}

  // Text at (x, y) from its top; within width (elided) and aligned when a width is given.
  double Text(double x, double y, double points, const QString& s, double within = 0,
              Qt::Alignment align = Qt::AlignLeft, const QColor& ink = Qt::black) const {
    p.setFont(ReportFont(points));
    const QFontMetricsF metrics(p.font(), &w);
    p.setPen(ink);
    // Half a millimetre is kept free at either side, so text of neighbouring cells does not touch;
    // the text is shortened to that same inner width. Without a width it runs on from x with no
    // limit. The returned height lets the caller move y down.
    if (within > 0) {
      const QString shown = metrics.elidedText(s, Qt::ElideRight, within - 1 * mm);
      p.drawText(QRectF(x + 0.5 * mm, y, within - 1 * mm, metrics.height()), align | Qt::AlignVCenter, shown);
    } else {
      p.drawText(QPointF(x, y + metrics.ascent()), s);
    }
    return metrics.height();
  }
  double LineHeight(double points) const { return QFontMetricsF(ReportFont(points), &w).height(); }

  // Boxes for the sign-off, top right, as such records are signed on paper; returns their height.
  double SignOff() const {
    const std::array<const char*, 3> roles = {"確認者", "衛生管理者", "日付"};
    const double boxWidth = 24 * mm;
    const double headHeight = 6 * mm;
    const double boxHeight = 22 * mm;
    for (std::size_t i = 0; i < roles.size(); ++i) {
      // The boxes are placed from the right edge: with three of 24 mm, the first starts 72 mm from
      // it and the last ends on it.
      const QRectF box(width - static_cast<double>(roles.size() - i) * boxWidth, 0, boxWidth, boxHeight);
      p.setPen(QPen(Qt::black, 0.3 * mm));
      p.setBrush(Qt::NoBrush);
      p.drawRect(box);
      p.drawLine(QPointF(box.left(), box.top() + headHeight), QPointF(box.right(), box.top() + headHeight));
      p.setFont(ReportFont(9));
      p.drawText(QRectF(box.left(), box.top(), box.width(), headHeight), Qt::AlignCenter, QString::fromUtf8(roles[i]));
    }
    return boxHeight;
  }
  // Has to match the number of roles and the box width in SignOff, since headings are cut to the
  // room this leaves.
  double SignOffWidth() const { return 3 * 24 * mm; }

  // The program, its version and when the report was made, at the foot of every page.
  void Footer(DayCount created, const QString& source, const QString& pageText) const {
    p.setPen(QColor(90, 90, 90));
    p.setFont(ReportFont(8));
    // The footer sits in the last 6 mm whatever was drawn above, so tables have to stop before it.
    const QRectF line(0, height - 6 * mm, width, 6 * mm);
    p.drawText(line, Qt::AlignLeft | Qt::AlignBottom,
               QString::fromUtf8("ORB monitor ") + QString::fromUtf8(kVersionText) + QString::fromUtf8("　作成 ") +
                   FromUtf8(FormatDateTime("yyyy/mm/dd hh:nn", created)) + QString::fromUtf8("　") + source);
    if (!pageText.isEmpty()) p.drawText(line, Qt::AlignRight | Qt::AlignBottom, pageText);
  }

  // Both are references: a Page must not outlive the painter and writer it was made with.
  QPainter& p;
  QPdfWriter& w;
  const double mm;
  const double width;
  const double height;
};

QString IndexName(bool indoor) {
  return FromUtf8(MainQuantityName(indoor ? MainQuantity::WbgtIndoor : MainQuantity::WbgtOutdoor));
}

int Weekday(DayCount day) {
  // Day 0, 1899-12-30, was a Saturday; 0 is Sunday.
  const long long whole = static_cast<long long>(std::floor(day));
  // Day 0 gives 6, Saturday, and day 1 gives 0, Sunday. Adding 7 before the second remainder keeps
  // days before day 0 in range, as % keeps the sign in C++: day -8 gives -2, then 5, Friday.
  return static_cast<int>(((whole + 6) % 7 + 7) % 7);
}

QString DayLabel(DayCount day) {
  static const char* const kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
  return QString::number(DecodeDateTime(day).Day) + QStringLiteral(" (") + QString::fromUtf8(kWeekdays[Weekday(day)]) +
         QStringLiteral(")");
}

// The last day is the first plus the month's length less one, as in "2024年2月 (2024/02/01 -
// 02/29)".
QString MonthSpan(const MonthReport& report) {
  return FromUtf8(YearMonthTitle(report.Month)) + QStringLiteral(" (") +
         FromUtf8(FormatDateTime("yyyy/mm/dd", FirstDayOf(report.Month))) + QString::fromUtf8(" - ") +
         FromUtf8(FormatDateTime("mm/dd", FirstDayOf(report.Month) + DaysInMonth(report.Month) - 1)) +
         QStringLiteral(")");
}

// Each day's highest WBGT as a bar in its level's colour, over the level bands of the day report.
void PaintMonthChart(const Page& g, const QRectF& area, const MonthReport& report, const HeatStressSettings& settings) {
  QPainter& p = g.p;
  const double mm = g.mm;
  const double* t = settings.Thresholds;
  // The axis starts from the thresholds, with t[0] the highest, so the bands show even in a month
  // of low values; a day outside this range then widens it.
  double low = t[3] - 4;
  double high = t[0] + 3;
  for (const MonthReportDay& d : report.Days) {
    if (!d.Figures.MaxWbgt) continue;
    low = std::min(low, *d.Figures.MaxWbgt - 2);
    high = std::max(high, *d.Figures.MaxWbgt + 1);
  }
  // Rounding outwards to multiples of five puts a grid line on both edges. With thresholds of 31,
  // 28, 25 and 21 and no day beyond them, 17 to 34 becomes 15 to 35.
  low = std::floor(low / 5) * 5;
  high = std::ceil(high / 5) * 5;
  // The 9 mm at the left hold the scale's numbers and the 5 mm below the plot hold the day
  // numbers.
  const QRectF plot(area.left() + 9 * mm, area.top() + 1 * mm, area.width() - 9 * mm, area.height() - 6 * mm);
  auto yOf = [&](double value) {
    // Page coordinates grow downwards, so a value's height is taken off the bottom edge. On an
    // axis from 15 to 35, a value of 25 lies halfway up.
    return plot.bottom() - (std::clamp(value, low, high) - low) / (high - low) * plot.height();
  };
  // Each pair is a band's lower and upper value, in the order of the first four entries of
  // kLevels. The fifth level, below t[3], has no band and stays the colour of the paper.
  const std::array<std::pair<double, double>, 4> bands = {{{t[0], high}, {t[1], t[0]}, {t[2], t[1]}, {t[3], t[2]}}};
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const double top = yOf(bands[i].second);
    const double bottom = yOf(bands[i].first);
    // Two equal thresholds leave a band without height, which is skipped.
    if (bottom > top) p.fillRect(QRectF(plot.left(), top, plot.width(), bottom - top), ToColour(HeatLevelBackground(kLevels[i]), 60));
  }
  p.setFont(ReportFont(7));
  for (double v = low; v <= high + 1e-9; v += 5) {
    const double y = yOf(v);
    p.setPen(QPen(QColor(170, 170, 170), 0.15 * mm));
    p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    p.setPen(Qt::black);
    p.drawText(QRectF(area.left(), y - 2 * mm, 8 * mm, 4 * mm), Qt::AlignRight | Qt::AlignVCenter,
               QString::number(static_cast<int>(v)));
  }
  // Days is not empty here: PaintMonthReportPages returns before the chart when HasAnything is
  // false, as it is for an empty list.
  const double slot = plot.width() / static_cast<double>(report.Days.size());
  for (std::size_t i = 0; i < report.Days.size(); ++i) {
    const MonthReportDay& d = report.Days[i];
    const double x = plot.left() + static_cast<double>(i) * slot;
    if (d.Figures.MaxWbgt) {
      const double top = yOf(*d.Figures.MaxWbgt);
      // The bar takes 64 % of its slot with 18 % free on either side, so neighbouring days stay
      // apart.
      const QRectF bar(x + slot * 0.18, top, slot * 0.64, plot.bottom() - top);
      p.fillRect(bar, ToColour(HeatLevelBackground(LevelOf(*d.Figures.MaxWbgt, settings))));
      p.setPen(QPen(QColor(60, 60, 60), 0.15 * mm));
      p.setBrush(Qt::NoBrush);
      p.drawRect(bar);
    }
    p.setPen(Qt::black);
    // The position gives the day number because the list starts at the first and has no gaps; a
    // day without a WBGT still gets its number, with no bar.
    p.drawText(QRectF(x, plot.bottom() + 0.5 * mm, slot, 4 * mm), Qt::AlignHCenter | Qt::AlignTop,
               QString::number(static_cast<int>(i) + 1));
  }
  // The frame comes last, so bands, grid lines and bars do not cover it.
  p.setPen(QPen(Qt::black, 0.25 * mm));
  p.setBrush(Qt::NoBrush);
  p.drawRect(plot);
}

// One table column. The same array gives the headings and the cell positions, so a table's width
// is the sum of its WidthMm: 179 mm for the day table and 180 mm for the station table.
struct Column {
  const char* Title;
  double WidthMm;
};

// Day, highest and its time, the five levels, minutes without WBGT, missing, the two marks, alarms
// and notes.
constexpr std::array<Column, 14> kDayColumns = {{{"日", 13},
                                                 {"最高", 12},
                                                 {"時刻", 11},
                                                 {"危険", 12},
                                                 {"厳重警戒", 13},
                                                 {"警戒", 12},
                                                 {"注意", 12},
                                                 {"ほぼ安全", 13},
                                                 {"WBGTなし", 15},
                                                 {"欠測", 12},
                                                 {"連続最長", 17},
                                                 {"合計", 17},
                                                 {"警報", 10},
                                                 {"メモ", 10}}};
// The five levels fill columns 3 to 7. DayTexts, TotalTexts and the cell colours also use fixed
// numbers for the columns around them, so a column put in or moved means changing all of these
// together with kDayColumns.
constexpr std::size_t kFirstLevelColumn = 3;

// The cells of one day. A day without a minute file says so in the second column and leaves the
// other recorded figures blank, so that it is not taken for a day of zero minutes.
std::array<QString, kDayColumns.size()> DayTexts(const MonthReportDay& d) {
  std::array<QString, kDayColumns.size()> t;
  const DayReportFigures& f = d.Figures;
  t[0] = DayLabel(d.Day);
  if (d.HasRecord) {
    // Dashes mean that the day was recorded but had no WBGT of the chosen index, unlike the words
    // for a day with no file.
    t[1] = f.MaxWbgt ? FromUtf8(FormatFixed(*f.MaxWbgt, 1)) : QStringLiteral("--");
    t[2] = f.MaxWbgt ? FromUtf8(FormatDateTime("hh:nn", f.MaxWbgtTime)) : QString();
    for (std::size_t i = 0; i < kLevels.size(); ++i)
      t[kFirstLevelColumn + i] = Duration(f.LevelMinutes[static_cast<std::size_t>(kLevels[i])]);
    t[8] = Duration(d.MinutesWithoutWbgt);
    t[10] = Duration(f.LongestContinuousHot) + (f.ContinuousLimitReached() ? QString::fromUtf8(" 到達") : QString());
    t[11] = Duration(f.TotalHot) + (f.DailyLimitPassed() ? QString::fromUtf8(" 超過") : QString());
  } else {
    t[1] = QString::fromUtf8("記録なし");
  }
  // Filled in with or without a file, since the passed minutes of an unrecorded day are missing as
  // well.
  t[9] = Duration(f.MissingMinutes);
  // Blank means that there is no journal to count from, while 0 means that a journal exists and
  // holds no alarm.
  t[12] = d.HasJournal ? QString::number(d.Alarms) : QString();
  t[13] = d.HasJournal ? QString::number(d.Notes) : QString();
  return t;
}

// The month's line under the days. Most columns are sums, but the time column names the day of the
// highest WBGT, and the two mark columns count days that reached or passed the mark instead of
// adding up minutes.
std::array<QString, kDayColumns.size()> TotalTexts(const MonthReport& r) {
  std::array<QString, kDayColumns.size()> t;
  t[0] = QString::fromUtf8("月計");
  if (const std::optional<double> highest = r.MaxWbgt()) {
    t[1] = FromUtf8(FormatFixed(*highest, 1));
    t[2] = FromUtf8(FormatDateTime("dd", r.MaxWbgtTime())) + QString::fromUtf8("日");
  }
  std::array<int, 5> levels{};
  int without = 0;
  int missing = 0;
  for (const MonthReportDay& d : r.Days) {
    // Summed in the order of the enum's values; kLevels puts the sums into column order below.
    for (std::size_t i = 0; i < levels.size(); ++i) levels[i] += d.Figures.LevelMinutes[i];
    without += d.MinutesWithoutWbgt;
    missing += d.Figures.MissingMinutes;
  }
  for (std::size_t i = 0; i < kLevels.size(); ++i)
    t[kFirstLevelColumn + i] = Duration(levels[static_cast<std::size_t>(kLevels[i])]);
  t[8] = Duration(without);
  t[9] = Duration(missing);
  t[10] = QString::fromUtf8("到達 ") + QString::number(r.DaysContinuousReached()) + QString::fromUtf8("日");
  t[11] = QString::fromUtf8("超過 ") + QString::number(r.DaysDailyPassed()) + QString::fromUtf8("日");
  t[12] = QString::number(r.Alarms());
  t[13] = QString::number(r.Notes());
  return t;
}

// Draws one row from x = 0 and leaves it to the caller to move y. An empty fill function means no
// cell colours, and an invalid colour from it leaves that cell as it is. The ink applies to the
// first column only, which is how weekends are marked without colouring the figures.
template <std::size_t N>
void TableRow(const Page& g, double y, double rowHeight, const std::array<Column, N>& columns,
              const std::array<QString, N>& texts, double points, const std::function<QColor(std::size_t)>& fill,
              const QColor& ink = Qt::black) {
  double x = 0;
  // Centres the line of text in the row: a row 4.4 mm high with text 3.4 mm high starts the text
  // 0.5 mm down.
  const double textTop = y + (rowHeight - g.LineHeight(points)) / 2;
  for (std::size_t c = 0; c < N; ++c) {
    const double width = columns[c].WidthMm * g.mm;
    const QColor colour = fill ? fill(c) : QColor();
    // The fill stays 0.3 mm inside the cell, so the row's own shading shows around it and coloured
    // neighbours stay apart.
    if (colour.isValid()) g.p.fillRect(QRectF(x + 0.3 * g.mm, y + 0.3 * g.mm, width - 0.6 * g.mm, rowHeight - 0.6 * g.mm), colour);
    g.Text(x, textTop, points, texts[c], width, c == 0 ? Qt::AlignLeft : Qt::AlignHCenter, c == 0 ? ink : Qt::black);
    x += width;
  }
  g.p.setPen(QPen(QColor(200, 200, 200), 0.1 * g.mm));
  // After the loop x is the sum of the column widths, so the rule ends where the last column does.
  g.p.drawLine(QPointF(0, y + rowHeight), QPointF(x, y + rowHeight));
}

template <std::size_t N>
std::array<QString, N> Titles(const std::array<Column, N>& columns) {
  std::array<QString, N> t;
  for (std::size_t c = 0; c < N; ++c) t[c] = QString::fromUtf8(columns[c].Title);
  return t;
}

const QString kSource = QString::fromUtf8("1分平均の記録ファイルと日誌 (EV_yyyymmdd.CSV) から作成");

}  // namespace

// The painter must already be active on the writer. Drawing starts on the current page without
// asking for a new one and ends on the last page used, so a caller that puts several reports into
// one file starts a page before each.
void PaintMonthReportPages(QPainter& painter, QPdfWriter& writer, const StationMonthReport& station, DayCount created) {
  const Page g(painter, writer);
  const double mm = g.mm;
  const MonthReport& r = station.Report;
  const QString index = IndexName(r.UseIndoor);

  const double signOff = g.SignOff();
  // The headings end 3 mm before the sign-off boxes; a long station name is shortened instead of
  // running into them.
  const double headWidth = g.width - g.SignOffWidth() - 3 * mm;
  double y = 0;
  y += g.Text(0, y, 18, QString::fromUtf8("暑さ指数 月報"), headWidth) + 2 * mm;
  y += g.Text(0, y, 11, QString::fromUtf8("観測点: ") + station.Station, headWidth) + 1 * mm;
  y += g.Text(0, y, 11, QString::fromUtf8("対象月: ") + MonthSpan(r), headWidth) + 1 * mm;
  y += g.Text(0, y, 11, QString::fromUtf8("指標: ") + index + QString::fromUtf8(" (1分平均)"), headWidth);
  // The chart starts below whichever reaches further down, the headings or the boxes.
  y = std::max(y, signOff) + 4 * mm;

  // With neither a minute file nor a journal on any day, a short message takes the place of an
  // empty chart and table. The footer is still drawn, without a page number.
  if (!r.HasAnything()) {
    y += 20 * mm;
    g.Text(0, y, 14, QString::fromUtf8("この月の記録はありません"), g.width, Qt::AlignHCenter);
    y += 10 * mm;
    g.Text(0, y, 10, QString::fromUtf8("記録ファイル (RT_yyyymmdd.RCD) も日誌 (EV_yyyymmdd.CSV) もない月です。"), g.width,
           Qt::AlignHCenter);
    g.Footer(created, kSource, QString());
    return;
  }

  y += g.Text(0, y, 9, QString::fromUtf8("日ごとの最高 ") + index + QString::fromUtf8(" [℃]　棒の色は最高のレベル、背景はレベル帯")) +
       1 * mm;
  const double chartHeight = 52 * mm;
  PaintMonthChart(g, QRectF(0, y, g.width, chartHeight), r, station.Settings);
  y += chartHeight + 3 * mm;

  const double rowHeight = 4.4 * mm;
  const double headHeight = 5.2 * mm;
  // The notes under the table and the footer keep their room on the page the table ends on.
  const double tail = rowHeight + 4 * g.LineHeight(7.5) + 9 * mm;
  // Draws at the current y and moves it past the heading, as it captures y by reference; the same
  // lambda therefore serves the second page.
  auto header = [&] {
    painter.fillRect(QRectF(0, y, g.width, headHeight), QColor(225, 225, 225));
    TableRow(g, y, headHeight, kDayColumns, Titles(kDayColumns), 7.5, nullptr);
    y += headHeight;
  };
  header();
  int page = 1;
  const double bottom = g.height - 7 * mm;  // above the footer
  // The number of pages is needed for the first page's footer, before the second is begun, so it
  // is worked out ahead. It adds up what the loop tests at the last row, the rows and then the
  // tail, so the two agree.
  const int pages = y + static_cast<double>(r.Days.size()) * rowHeight + tail > bottom ? 2 : 1;
  for (std::size_t i = 0; i < r.Days.size(); ++i) {
    const MonthReportDay& d = r.Days[i];
    // The height of the rows still to come after this one. It is 0 for the last day, which
    // therefore also has to leave room for the tail. If the rows fit but the tail does not, the
    // last day moves to the second page together with the month's line and the notes.
    const double left = static_cast<double>(r.Days.size() - i - 1) * rowHeight;
    // The page test allows one break at most, matching the count of one or two pages above.
    if (y + rowHeight + (left > 0 ? 0 : tail) > bottom && page == 1) {
      // The footer has to be drawn before newPage, as a finished page cannot be drawn on again.
      g.Footer(created, kSource, QStringLiteral("%1/%2").arg(page).arg(pages));
      writer.newPage();
      ++page;
      y = 0;
      y += g.Text(0, y, 11, QString::fromUtf8("暑さ指数 月報 ") + FromUtf8(YearMonthTitle(r.Month)) +
                                QString::fromUtf8("　観測点: ") + station.Station + QString::fromUtf8(" (続き)")) +
           2 * mm;
      header();
    }
    // The shading goes down before the row, so cell colours and text lie on top of it.
    if (i % 2 == 1) painter.fillRect(QRectF(0, y, g.width, rowHeight), QColor(246, 246, 246));
    const int weekday = Weekday(d.Day);
    // Sundays are red and Saturdays blue; other days are black.
    const QColor ink = weekday == 0 ? QColor(190, 0, 0) : weekday == 6 ? QColor(0, 60, 190) : QColor(Qt::black);
    TableRow(
        g, y, rowHeight, kDayColumns, DayTexts(d), 8,
        [&](std::size_t c) {
          // A level's cell is coloured only when the day has minutes in it, so the colours show at
          // a glance which levels a day reached.
          if (c >= kFirstLevelColumn && c < kFirstLevelColumn + kLevels.size()) {
            const HeatLevel level = kLevels[c - kFirstLevelColumn];
            if (d.Figures.LevelMinutes[static_cast<std::size_t>(level)] > 0)
              return ToColour(HeatLevelBackground(level), 110);
          }
          // The colour follows the value itself and not the rounded text, so a cell close to a
          // threshold can show the threshold's figure in the colour of the level below.
          if (c == 1 && d.Figures.MaxWbgt) return ToColour(HeatLevelBackground(LevelOf(*d.Figures.MaxWbgt, station.Settings)), 110);
          if ((c == 10 && d.Figures.ContinuousLimitReached()) || (c == 11 && d.Figures.DailyLimitPassed()))
            return QColor(255, 190, 190);
          if (c >= 12 && c <= 13 && d.HasJournal && (c == 12 ? d.Alarms : d.Notes) > 0) return QColor(255, 235, 180);
          return QColor();
        },
        ink);
    y += rowHeight;
  }
  // The month's line has the heading's shading, which sets it apart from the days; the room for it
  // is part of the tail.
  painter.fillRect(QRectF(0, y, g.width, rowHeight), QColor(225, 225, 225));
  TableRow(g, y, rowHeight, kDayColumns, TotalTexts(r), 8, nullptr);
  y += rowHeight + 2 * mm;

  const QString highest = r.MaxWbgt() ? FromUtf8(FormatFixed(*r.MaxWbgt(), 1)) + QString::fromUtf8(" ℃ (") +
                                            FromUtf8(FormatDateTime("mm/dd hh:nn", r.MaxWbgtTime())) + QStringLiteral(")")
                                      : QString::fromUtf8("記録なし");
  // Each arg fills the lowest-numbered marker still left, so the calls must stay in the order of
  // %1 to %4.
  y += g.Text(0, y, 7.5,
              QString::fromUtf8("記録のある日 %1日　月の最高 %2　危険のあった日 %3日　28以上の合計 %4")
                  .arg(r.RecordedDays())
                  .arg(highest)
                  .arg(r.DaysWithDanger())
                  .arg(Duration(r.TotalHotMinutes())));
  y += g.Text(0, y, 7.5, QString::fromUtf8("最高・時刻: ") + index +
                             QString::fromUtf8(" の1分平均の日最高と最初の時刻。レベル別・WBGTなし・欠測は h:mm で、記録のある分はレベル別とWBGTなしの合計です。"));
  y += g.Text(0, y, 7.5, QString::fromUtf8("連続最長・合計: WBGT 28以上 または 気温 31℃以上の分。連続 1:00 到達と 1日 4:00 超過は報告・対策の基準で、作業時間の上限ではありません。"));
  g.Text(0, y, 7.5, QString::fromUtf8("警報: 危険・連続1時間・1日4時間の警報の回数。メモ: 対策のメモの数。どちらも日誌から (日誌のない日は空欄)。"));
  // A report of one page carries no page number.
  g.Footer(created, kSource, pages > 1 ? QStringLiteral("%1/%2").arg(page).arg(pages) : QString());
}

// Writes one station's month. An existing file is emptied as soon as it is opened, so a failure
// after that does not bring the old report back. The error text is optional and is set only when
// the pointer is not null.
bool WriteMonthReportPdf(const QString& path, const StationMonthReport& station, DayCount created, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  QPdfWriter writer(&file);
  SetUpReportWriter(writer, QString::fromUtf8("暑さ指数 月報 ") + FromUtf8(YearMonthTitle(station.Report.Month)) +
                                QStringLiteral(" ") + station.Station);
  // Declared after the file and the writer, so on leaving the function it is destroyed before the
  // two it draws through.
  QPainter p;
  if (!p.begin(&writer)) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを作成できません");
    return false;
  }
  PaintMonthReportPages(p, writer, station, created);
  return FinishReportPdf(p, file, error);
}

// Writes the stations' summary and then each station's full report into one file. Opening, setting
// up and beginning follow the same order as for a single station. The given month serves the
// titles only; the figures come from each station's own report, so the caller passes reports of
// that month.
bool WriteSiteMonthReportPdf(const QString& path, const YearMonth& month, const std::vector<StationMonthReport>& stations,
                             DayCount created, QString* error) {
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  QPdfWriter writer(&file);
  SetUpReportWriter(writer, QString::fromUtf8("暑さ指数 月報 (全観測点) ") + FromUtf8(YearMonthTitle(month)));
  QPainter p;
  if (!p.begin(&writer)) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを作成できません");
    return false;
  }
  const Page g(p, writer);
  const double mm = g.mm;
  static constexpr std::array<Column, 9> kColumns = {{{"観測点", 36},
                                                      {"記録日数", 15},
                                                      {"月の最高 (日時)", 36},
                                                      {"危険の日", 15},
                                                      {"1h到達の日", 20},
                                                      {"4h超過の日", 20},
                                                      {"28以上合計", 16},
                                                      {"警報", 11},
                                                      {"メモ", 11}}};
  const QString source = QString::fromUtf8("現場事務所の記録 (Site フォルダ) から作成");
  const double signOff = g.SignOff();
  const double headWidth = g.width - g.SignOffWidth() - 3 * mm;
  double y = 0;
  y += g.Text(0, y, 18, QString::fromUtf8("暑さ指数 月報 (全観測点)"), headWidth) + 2 * mm;
  y += g.Text(0, y, 11, QString::fromUtf8("対象月: ") + FromUtf8(YearMonthTitle(month)), headWidth) + 1 * mm;
  int recorded = 0;
  // The comparison adds 1 for a station with at least one recorded day and 0 otherwise.
  for (const StationMonthReport& s : stations) recorded += s.Report.RecordedDays() > 0;
  y += g.Text(0, y, 10, QString::fromUtf8("観測点 %1　記録のある観測点 %2").arg(stations.size()).arg(recorded), headWidth);
  y = std::max(y, signOff) + 4 * mm;
  y += g.Text(0, y, 7.5, QString::fromUtf8("月の最高: 観測点の指標のWBGTの1分平均。28以上合計: WBGT 28以上 または 気温 31℃以上の分 (h:mm)。")) ;
  y += g.Text(0, y, 7.5, QString::fromUtf8("1h到達: その分が連続 1:00 に達した日。4h超過: 1日の合計が 4:00 を超えた日。警報・メモは日誌から (日誌のない観測点は空欄)。"));
  y += g.Text(0, y, 7.5, QString::fromUtf8("連続 1:00 と 1日 4:00 は報告・対策の基準で、作業時間の上限ではありません。")) +
       3 * mm;
  const double rowHeight = 5.2 * mm;
  // Repeated at the top of each further page of the table; it moves y past itself.
  auto header = [&] {
    p.fillRect(QRectF(0, y, g.width, rowHeight), QColor(225, 225, 225));
    TableRow(g, y, rowHeight, kColumns, Titles(kColumns), 8, nullptr);
    y += rowHeight;
  };
  header();
  int index = 0;
  for (const StationMonthReport& s : stations) {
    // The table may run over any number of pages. Rows stop 10 mm above the page's end, clear of
    // the 6 mm footer, and the finished page gets its footer before the next one begins.
    if (y + rowHeight > g.height - 10 * mm) {
      g.Footer(created, source, QString());
      writer.newPage();
      y = 0;
      header();
    }
    const MonthReport& r = s.Report;
    // The texts start out empty, so the alarm and note cells stay blank unless they are filled in
    // below.
    std::array<QString, kColumns.size()> t;
    t[0] = s.Station;
    t[1] = QString::number(r.RecordedDays()) + QString::fromUtf8("日");
    if (r.MaxWbgt()) {
      t[2] = FromUtf8(FormatFixed(*r.MaxWbgt(), 1)) + QStringLiteral(" (") +
             FromUtf8(FormatDateTime("mm/dd hh:nn", r.MaxWbgtTime())) + QStringLiteral(")");
    } else {
      t[2] = QString::fromUtf8("記録なし");
    }
    t[3] = QString::number(r.DaysWithDanger()) + QString::fromUtf8("日");
    t[4] = QString::number(r.DaysContinuousReached()) + QString::fromUtf8("日");
    t[5] = QString::number(r.DaysDailyPassed()) + QString::fromUtf8("日");
    t[6] = Duration(r.TotalHotMinutes());
    // Without any journal of the month (the archive keeps minute rows only) there is nothing to count.
    if (std::any_of(r.Days.begin(), r.Days.end(), [](const MonthReportDay& d) { return d.HasJournal; })) {
      t[7] = QString::number(r.Alarms());
      t[8] = QString::number(r.Notes());
    }
    // The index counts stations and not rows on the page, so the striping carries on unbroken over
    // a page break. The first station is left unshaded.
    if (index++ % 2 == 1) p.fillRect(QRectF(0, y, g.width, rowHeight), QColor(246, 246, 246));
    TableRow(g, y, rowHeight, kColumns, t, 9, [&](std::size_t c) {
      if (c == 2 && r.MaxWbgt()) return ToColour(HeatLevelBackground(LevelOf(*r.MaxWbgt(), s.Settings)), 110);
      if ((c == 4 && r.DaysContinuousReached() > 0) || (c == 5 && r.DaysDailyPassed() > 0)) return QColor(255, 190, 190);
      return QColor();
    });
    y += rowHeight;
  }
  if (stations.empty()) g.Text(0, y + 2 * mm, 11, QString::fromUtf8("記録のある観測点はありません"));
  // The summary's last page is still open here, whether the table took one page or several, and
  // has to get its footer before the stations' pages begin.
  g.Footer(created, source, QString());
  for (const StationMonthReport& s : stations) {
    // PaintMonthReportPages begins on the current page, so each station needs a new one first. Its
    // page numbers count within the station: two stations of two pages each show 1/2 and 2/2
    // twice.
    writer.newPage();
    // Saving and restoring keeps the pen, brush and font left by one station from carrying over to
    // the next.
    p.save();
    PaintMonthReportPages(p, writer, s, created);
    p.restore();
  }
  return FinishReportPdf(p, file, error);
}

}  // namespace orb
