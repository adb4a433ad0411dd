/*
 * Draws the day report of the whole archive into one PDF: the table of stations, the journal
 * table, then a page for each station that has a minute file. Station files are read twice, first
 * for the figures of the summary and later for the curves of each page. The tables share one
 * cursor, y, in device units from the top of the page: the text helper draws at it without moving
 * it, while the row helpers advance it. A page break therefore always means a new page, y back to
 * 0 and the table's header again where one is under way.
 */
#include "site/site_report_pdf.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPdfWriter>
#include <algorithm>
#include <array>
#include <vector>

#include "common/numtext.h"
#include "monitor/day_journal.h"
#include "review/report_pdf.h"
#include "site/site_report.h"

namespace orb {
namespace {

QString FromUtf8(const std::string& text) { return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())); }

QString Duration(int minutes) { return FromUtf8(HoursMinutesText(minutes)); }

// Widths are in millimetres and nothing fits them to the page. The eleven station columns add up
// to 180 mm, so widening one means taking from another.
struct Column {
  const char* Title;
  double WidthMm;
};

// Station, index, highest WBGT, the five levels, the two marks, missing minutes.
constexpr std::array<Column, 11> kColumns = {{{"観測点", 32},
                                              {"指標", 10},
                                              {"最高 (時刻)", 23},
                                              {"危険", 12},
                                              {"厳重警戒", 14},
                                              {"警戒", 12},
                                              {"注意", 12},
                                              {"ほぼ安全", 14},
                                              {"連続最長", 18},
                                              {"合計", 18},
                                              {"欠測", 15}}};

// Fills the cells by position, so the indexes here must follow the order of kColumns.
std::array<QString, kColumns.size()> RowTexts(const StationDay& d) {
  std::array<QString, kColumns.size()> t;
  const DayReportFigures& f = d.Figures;
  t[0] = FromUtf8(d.Station);
  t[1] = QString::fromUtf8(f.UseIndoor ? "内" : "外");
  if (!d.HasFile) {
    // Cells 3 to 9 stay empty for a station without a file; the missing minutes are still given.
    t[2] = QString::fromUtf8("記録なし");
    t[10] = QString::number(f.MissingMinutes) + QString::fromUtf8("分");
    return t;
  }
  t[2] = f.MaxWbgt ? FromUtf8(FormatFixed(*f.MaxWbgt, 1)) + QStringLiteral(" (") +
                         FromUtf8(FormatDateTime("hh:nn", f.MaxWbgtTime)) + QStringLiteral(")")
                   : QStringLiteral("--");
  // Level 0 lands in column 3 and level 4 in column 7, so the titles there have to keep the order
  // of LevelMinutes.
  for (int level = 0; level < 5; ++level) t[3 + level] = Duration(f.LevelMinutes[static_cast<std::size_t>(level)]);
  t[8] = Duration(f.LongestContinuousHot) + (f.ContinuousLimitReached() ? QString::fromUtf8(" 到達") : QString());
  t[9] = Duration(f.TotalHot) + (f.DailyLimitPassed() ? QString::fromUtf8(" 超過") : QString());
  t[10] = QString::number(f.MissingMinutes) + QString::fromUtf8("分");
  return t;
}

// The journal table: time, station, what kind, the text (with its value), who wrote a note.
constexpr std::array<Column, 4> kJournalColumns = {{{"時刻", 18}, {"観測点", 32}, {"種別", 30}, {"記入者", 22}}};

// A kind without a wording here is printed as the journal has it, so a new alarm kind still shows
// up in the table.
QString JournalKindText(const std::string& kind) {
  if (kind == journal_kind::kAlarmDanger) return QString::fromUtf8("警報 (危険)");
  if (kind == journal_kind::kAlarmHour) return QString::fromUtf8("警報 (連続1時間)");
  if (kind == journal_kind::kAlarmFourHours) return QString::fromUtf8("警報 (4時間)");
  if (kind == journal_kind::kAlarmAcknowledged) return QString::fromUtf8("確認");
  if (kind == journal_kind::kNote) return QString::fromUtf8("メモ");
  return FromUtf8(kind);
}

// A text "A" with value "31.2", written at 14:05, becomes "A (31.2) [記入 14:05]"; the parts that
// are absent are left out.
QString JournalContentText(const JournalEvent& e) {
  QString text = FromUtf8(e.Text);
  if (!e.Value.empty()) text += QStringLiteral(" (") + FromUtf8(e.Value) + QStringLiteral(")");
  if (e.Written) text += QString::fromUtf8(" [記入 ") + FromUtf8(FormatDateTime("hh:nn", *e.Written)) + QStringLiteral("]");
  return text;
}

}  // namespace

bool WriteSiteReportPdf(const QString& path, const std::filesystem::path& siteFolder, DayCount day, DayCount now,
                        const std::function<HeatStressSettings(const std::string&)>& settingsFor, QString* error) {
  // Declared before the writer and the painter, so that it is destroyed after both of them.
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    if (error != nullptr) *error = file.errorString();
    return false;
  }
  QPdfWriter writer(&file);
  // Has to precede begin() and the reading of resolution and page size below, on which the whole
  // layout rests.
  SetUpReportWriter(writer, QString::fromUtf8("暑さ指数 日報 (全観測点) ") + DayTitle(day));
  QPainter p;
  if (!p.begin(&writer)) {
    if (error != nullptr) *error = QString::fromUtf8("PDFを作成できません");
    return false;
  }
  // Device units in a millimetre: at 300 dpi, 300 / 25.4 is about 11.8.
  const double mm = writer.resolution() / 25.4;
  const double pageWidth = writer.width();
  const double pageHeight = writer.height();

  // The figures of every station first (the curves are read again for each station's page, so
  // that a thousand stations never hold a thousand days of minutes at once).
  std::vector<StationDay> days;
  for (const std::string& station : ArchiveStations(siteFolder)) {
    // The thresholds are asked for once and kept in the StationDay, so that the station's own page
    // later uses the same ones.
    StationDay d = LoadStationDay(siteFolder, station, day, now, settingsFor(station));
    d.Ordered = {};
    days.push_back(std::move(d));
  }

  double y = 0;
  // With a width, s is cut with an ellipsis to fit the cell less half a millimetre on each side.
  // Without one it is neither cut nor wrapped, and align has no effect. Returns the line height
  // for the caller to add to y.
  auto text = [&](double x, double points, const QString& s, double width = 0, Qt::Alignment align = Qt::AlignLeft) {
    p.setFont(ReportFont(points));
    const QFontMetricsF metrics(p.font(), &writer);
    p.setPen(Qt::black);
    if (width > 0) {
      const QString shown = metrics.elidedText(s, Qt::ElideRight, width - 1 * mm);
      p.drawText(QRectF(x + 0.5 * mm, y, width - 1 * mm, metrics.height()), align | Qt::AlignVCenter, shown);
    } else {
      // Drawing at a point places the baseline there, so the ascent is added to make y the top of
      // the line.
      p.drawText(QPointF(x, y + metrics.ascent()), s);
    }
    return metrics.height();
  };
  const double rowHeight = 5.2 * mm;
  auto headerRow = [&] {
    p.fillRect(QRectF(0, y, pageWidth, rowHeight), QColor(225, 225, 225));
    double x = 0;
    for (const Column& c : kColumns) {
      const double w = c.WidthMm * mm;
      // text() draws at the shared y, so y is moved down by half the spare height to centre the
      // line and then put back; otherwise each column would sit lower than the last.
      const double saved = y;
      y += (rowHeight - QFontMetricsF(ReportFont(8), &writer).height()) / 2;
      text(x, 8, QString::fromUtf8(c.Title), w, Qt::AlignHCenter);
      y = saved;
      x += w;
    }
    y += rowHeight;
  };

  int recorded = 0;
  int danger = 0;
  int continuous = 0;
  int daily = 0;
  for (const StationDay& d : days) {
    // The bools count as 0 or 1. Stations without a file are in the total of stations but in none
    // of these four counts.
    recorded += d.HasFile;
    danger += d.HasFile && d.Figures.LevelMinutes[static_cast<std::size_t>(HeatLevel::Danger)] > 0;
    continuous += d.HasFile && d.Figures.ContinuousLimitReached();
    daily += d.HasFile && d.Figures.DailyLimitPassed();
  }
  y += text(0, 18, QString::fromUtf8("暑さ指数 日報 (全観測点)")) + 2 * mm;
  y += text(0, 11, QString::fromUtf8("日付: ") + DayTitle(day)) + 1 * mm;
  y += text(0, 10, QString::fromUtf8("観測点 %1　記録あり %2　危険のあった観測点 %3　連続1時間到達 %4　4時間超過 %5")
                       .arg(days.size())
                       .arg(recorded)
                       .arg(danger)
                       .arg(continuous)
                       .arg(daily)) +
       1 * mm;
  y += text(0, 8, QString::fromUtf8("最高: 指標のWBGTの1分平均 [℃] とその時刻。レベル別の時間、連続最長、合計: h:mm。")) +
       0.5 * mm;
  y += text(0, 8, QString::fromUtf8("連続最長と合計は WBGT 28以上 または 気温 31℃以上の分。基準は連続 1:00 (到達)、1日 4:00 (超過)。")) +
       3 * mm;
  headerRow();
  int index = 0;
  for (const StationDay& d : days) {
    // A row is started only if it fits whole above the lowest 10 mm, which leaves room for the 6
    // mm footer line.
    if (y + rowHeight > pageHeight - 10 * mm) {
      writer.newPage();
      y = 0;
      headerRow();
    }
    // Painted before the cells, which would otherwise be covered. The index runs on across pages,
    // so the striping does not restart.
    if (index++ % 2 == 1) p.fillRect(QRectF(0, y, pageWidth, rowHeight), QColor(245, 245, 245));
    const auto texts = RowTexts(d);
    double x = 0;
    for (std::size_t c = 0; c < kColumns.size(); ++c) {
      const double w = kColumns[c].WidthMm * mm;
      const double saved = y;
      y += (rowHeight - QFontMetricsF(ReportFont(9), &writer).height()) / 2;
      // The level columns carry the level's colour, where the station spent time in it.
      if (c >= 3 && c <= 7 && d.HasFile && d.Figures.LevelMinutes[c - 3] > 0) {
        const Rgb bg = HeatLevelBackground(static_cast<HeatLevel>(c - 3));
        // Measured from saved because y is already shifted for the text. The colour is
        // translucent, and drawn first so that the figures stay on top.
        p.fillRect(QRectF(x + 0.3 * mm, saved + 0.3 * mm, w - 0.6 * mm, rowHeight - 0.6 * mm),
                   QColor(bg.R, bg.G, bg.B, 110));
      }
      text(x, 9, texts[c], w, c == 0 ? Qt::AlignLeft : Qt::AlignHCenter);
      y = saved;
      x += w;
    }
    y += rowHeight;
  }
  if (days.empty()) y += text(0, 11, QString::fromUtf8("記録のある観測点はありません"));

  // The stations' alarms, their acknowledgements and the notes of measures taken, in time order.
  const std::vector<SiteJournalEntry> journal = LoadSiteJournal(siteFolder, day);
  const double fixedWidth = [&] {
    double w = 0;
    for (const Column& c : kJournalColumns) w += c.WidthMm * mm;
    return w;
  }();
  // The fixed columns take 18 + 32 + 30 + 22 = 102 mm and the content gets the rest, 78 mm on a
  // page 180 mm wide. Below 142 mm the 40 mm floor would push the row past the right edge.
  const double contentWidth = std::max(40 * mm, pageWidth - fixedWidth);
  auto journalRow = [&](const std::array<QString, 5>& cells, int points) {
    // The content column stands fourth but is not in kJournalColumns, so the writer's name, entry
    // 3 there, is cell 4 here.
    const double widths[5] = {kJournalColumns[0].WidthMm * mm, kJournalColumns[1].WidthMm * mm,
                              kJournalColumns[2].WidthMm * mm, contentWidth, kJournalColumns[3].WidthMm * mm};
    double x = 0;
    for (std::size_t c = 0; c < cells.size(); ++c) {
      const double saved = y;
      y += (rowHeight - QFontMetricsF(ReportFont(points), &writer).height()) / 2;
      text(x, points, cells[c], widths[c], c == 3 ? Qt::AlignLeft : Qt::AlignHCenter);
      y = saved;
      x += widths[c];
    }
    y += rowHeight;
  };
  auto journalHeader = [&] {
    // The fill comes first, as journalRow moves y on to the next row.
    p.fillRect(QRectF(0, y, pageWidth, rowHeight), QColor(225, 225, 225));
    journalRow({QString::fromUtf8(kJournalColumns[0].Title), QString::fromUtf8(kJournalColumns[1].Title),
                QString::fromUtf8(kJournalColumns[2].Title), QString::fromUtf8("内容"),
                QString::fromUtf8(kJournalColumns[3].Title)},
               8);
  };
  y += 6 * mm;
  // Asks for three rows' height so that the heading is not left alone at the foot of a page.
  if (y + 3 * rowHeight > pageHeight - 10 * mm) {
    writer.newPage();
    y = 0;
  }
  y += text(0, 12, QString::fromUtf8("警報・確認・メモ (各観測点の日誌から)")) + 1.5 * mm;
  if (journal.empty()) {
    y += text(0, 10, QString::fromUtf8("この日の警報・確認・メモはありません"));
  } else {
    journalHeader();
    int journalIndex = 0;
    for (const SiteJournalEntry& entry : journal) {
      if (y + rowHeight > pageHeight - 10 * mm) {
        writer.newPage();
        y = 0;
        journalHeader();
      }
      if (journalIndex++ % 2 == 1) p.fillRect(QRectF(0, y, pageWidth, rowHeight), QColor(245, 245, 245));
      journalRow({FromUtf8(FormatDateTime("hh:nn:ss", entry.Event.Time)), FromUtf8(entry.Station),
                  JournalKindText(entry.Event.Kind), JournalContentText(entry.Event), FromUtf8(entry.Event.Person)},
                 9);
    }
  }
  p.setPen(QColor(90, 90, 90));
  p.setFont(ReportFont(8));
  // Placed from the bottom edge, not from y, and drawn once, on the page where the journal part
  // ends.
  p.drawText(QRectF(0, pageHeight - 6 * mm, pageWidth, 6 * mm), Qt::AlignLeft | Qt::AlignBottom,
             QString::fromUtf8("現場事務所の記録 (Site フォルダ) から作成 (ORB monitor)"));

  // Each station's own page.
  for (const StationDay& summary : days) {
    // Such a station has its row in the summary but no page.
    if (!summary.HasFile) continue;
    // The minutes were emptied after the first reading, so the file is read again, with the same
    // now and settings to count the day by the same rules as in the summary.
    const StationDay d = LoadStationDay(siteFolder, summary.Station, day, now, summary.Settings);
    writer.newPage();
    // Keeps pen, font and other painter state set for one station's page from carrying over to the
    // next.
    p.save();
    PaintDayReportPage(p, writer, FromUtf8(d.Station), d.Figures, d.Ordered, d.Settings);
    p.restore();
  }
  // The drawing calls above are not checked one by one; success and the error text are settled
  // here.
  return FinishReportPdf(p, file, error);
}

}  // namespace orb
