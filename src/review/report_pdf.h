#pragma once
// The daily heat-stress report as A4 pages of PDF: station, date, the WBGT curve with the level
// bands, the day's maximum, time in each level, the workplace rule with the two points where
// reporting and measures are due, missing minutes (today: up to now, and before the first row
// apart), then the day's alarms, acknowledgements and notes. Japanese text in a CJK face whose
// glyphs are embedded.
#include <QString>
#include <vector>

#include "monitor/day_file.h"
#include "monitor/heat_stress.h"
#include "review/day_review.h"

class QFile;
class QFont;
class QImage;
class QPainter;
class QPdfWriter;

namespace orb {

// What a station's own report says beyond the figures: the day's alarms, acknowledgements and
// notes (DayReportEvents), the program that made it and when.
struct DayReportExtras {
  std::vector<ReportEvent> Events;
  QString ProgramVersion;
  // The sensor's model and version as the journal last said them that day; empty when unknown.
  QString Sensor;
  DayCount MadeAt = 0;
};

// Returns false, with the reason in error, when the file cannot be written.
bool WriteDayReportPdf(const QString& path, const QString& station, const DayReportFigures& figures,
                       const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                       QString* error = nullptr);
// The same with the events table (on further pages when it does not fit), the program's version
// and the time the report was made.
bool WriteDayReportPdf(const QString& path, const QString& station, const DayReportFigures& figures,
                       const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                       const DayReportExtras& extras, QString* error = nullptr);

// A4, the report's margins and resolution, and the document's title, for a writer of report pages.
void SetUpReportWriter(QPdfWriter& writer, const QString& title);
// The one-page report drawn on the painter's current page of a writer set up as above: the page
// WriteDayReportPdf writes, also one of many in a longer document.
void PaintDayReportPage(QPainter& painter, QPdfWriter& writer, const QString& station, const DayReportFigures& figures,
                        const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings);
// The page with the extras: the events table goes on below the figures and onto new pages as
// long as it needs.
void PaintDayReportPages(QPainter& painter, QPdfWriter& writer, const QString& station, const DayReportFigures& figures,
                         const std::vector<DayFileMinute>& ordered, const HeatStressSettings& settings,
                         const DayReportExtras& extras);
// Ends the painting of a report and closes its file: false, with the reason in error, when the
// last pages or the file could not be written.
bool FinishReportPdf(QPainter& painter, QFile& file, QString* error);
// The report's face at a size in points (a CJK face whose glyphs are embedded).
QFont ReportFont(double points);

// The day's chart of one quantity drawn by the trend chart widget into an image of this size
// (also what the benchmark measures).
QImage RenderDayChart(const std::vector<DayFileMinute>& ordered, MainQuantity quantity,
                      const HeatStressSettings& settings, DayCount day, int width, int height, int fontPixels);

// "yyyy/mm/dd (曜)".
QString DayTitle(DayCount day);

}  // namespace orb
