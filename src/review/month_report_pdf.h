#pragma once
// The month report as PDF: for a station, one A4 page (a second only when the table runs over)
// with the station, the month, each day's highest WBGT as bars over the level bands, the table of
// days (highest and when, time in each level, the hot-minute runs against the 1 h and 4 h marks,
// alarms and notes), the month's totals, the program's version, when the report was made and
// boxes for the sign-off. The site's version puts a page of every station's month figures first.
#include <QString>
#include <vector>

#include "common/datetime.h"
#include "monitor/heat_stress.h"
#include "review/month_report.h"

class QPainter;
class QPdfWriter;

namespace orb {

struct StationMonthReport {
  QString Station;
  HeatStressSettings Settings;
  MonthReport Report;
};

// The station's pages on the painter's current page of a writer set up by SetUpReportWriter
// (a new page is started for the second); created is the local time the report is made.
void PaintMonthReportPages(QPainter& painter, QPdfWriter& writer, const StationMonthReport& station,
                           DayCount created);

// Returns false, with the reason in error, when the file cannot be written.
bool WriteMonthReportPdf(const QString& path, const StationMonthReport& station, DayCount created,
                         QString* error = nullptr);
// A summary of every station's month first (more pages when there are many), then each station's
// own pages, in the order given.
bool WriteSiteMonthReportPdf(const QString& path, const YearMonth& month, const std::vector<StationMonthReport>& stations,
                             DayCount created, QString* error = nullptr);

}  // namespace orb
