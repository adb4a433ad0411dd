#pragma once
// The site day report as one PDF: a summary page (more when there are many stations) with every
// station's figures of the day and a table of the stations' alarms, acknowledgements and notes,
// then each station's one-page report as its own window writes it.
#include <QString>
#include <filesystem>
#include <functional>
#include <string>

#include "common/datetime.h"
#include "monitor/heat_stress.h"

namespace orb {

// siteFolder is the Site archive; settingsFor gives a station's thresholds and the WBGT it counts.
// Returns false, with the reason in error, when the file cannot be written.
bool WriteSiteReportPdf(const QString& path, const std::filesystem::path& siteFolder, DayCount day, DayCount now,
                        const std::function<HeatStressSettings(const std::string&)>& settingsFor,
                        QString* error = nullptr);

}  // namespace orb
