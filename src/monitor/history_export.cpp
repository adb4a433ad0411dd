#include "monitor/history_export.h"

#include <array>
#include <exception>
#include <type_traits>

#include "common/ansifile.h"
#include "common/datetime.h"
#include "common/numtext.h"
#include "common/filewrite.h"
#include "common/prompts.h"
#include "monitor/statistics.h"

namespace orb {
namespace {

// One unit per column of the full export, in the order of kAccumulatedQuantities: the fifteen
// of the original unit line, then those of the probe element, the globe difference, the CPU
// load, the supply voltage and the conversion rate; the D/A output has no known unit.
constexpr std::array<const char*, kAccumulatedCount> kFullUnits = {
    "℃", "%", "℃", "℃", "%", "℃", "℃", "g/kg", "℃", "℃", "℃", "℃", "℃", "℃", "℃", "℃", "℃", "%", "V", "/s", ""};

constexpr const char* kShortHeaderLine = ",気温,湿度,黒球温度,WBGT(外),WBGT(内),絶対湿度,露点温度,";
constexpr const char* kShortUnitLine = ",℃,%RH,℃,℃,℃,g/kg,℃,";

constexpr std::array<float MeasurementRecord::*, 7> kShortFields = {
    &MeasurementRecord::AirTemp,    &MeasurementRecord::Humidity,    &MeasurementRecord::GlobeTemp,
    &MeasurementRecord::WbgtOutdoor, &MeasurementRecord::WbgtIndoor, &MeasurementRecord::AbsHumidity,
    &MeasurementRecord::DewPoint,
};

// A second in which the sensor was silent, or a value it did not measure, is an empty field:
// the time stays in the file, nothing stands for a value that was not there.
template <typename T>
bool Measured(const MeasurementRecord& entry, T MeasurementRecord::*field) {
  return entry.Measuring != 0 && entry.Has(field);
}

// Entries 1023 down to 1, oldest first; never-filled entries (Time 0) and the newest are left out.
template <typename RowOf>
void AppendHistoryRows(const SampleHistoryBuffer& history, std::vector<std::string>& lines, RowOf rowOf) {
  for (std::size_t i = SampleHistoryBuffer::size() - 1; i >= 1; --i) {
    const MeasurementRecord& entry = history[i];
    if (entry.Time == 0) continue;
    std::string line = FormatDateTime("yyyy/mm/dd hh:nn:ss", entry.Time);
    line += ',';
    rowOf(entry, line);
    lines.push_back(std::move(line));
  }
}

}  // namespace

std::vector<std::string> HistoryLinesFull(const SampleHistoryBuffer& history) {
  std::string header;
  std::string units;
  for (std::size_t i = 0; i < kAccumulatedCount; ++i) {
    header += ',';
    header += kAccumulatedQuantities[i].Label;
    units += ',';
    units += kFullUnits[i];
  }
  std::vector<std::string> lines{header, units};
  AppendHistoryRows(history, lines, [](const MeasurementRecord& entry, std::string& line) {
    for (const AccumulatedQuantity& q : kAccumulatedQuantities) {
      std::visit(
          [&](auto member) {
            if (!Measured(entry, member)) return;
            const auto value = entry.*member;
            if constexpr (std::is_integral_v<decltype(value)>) {
              line += FormatInt(value);
            } else {
              line += FormatGeneral(static_cast<double>(value));
            }
          },
          q.Field);
      line += ',';
    }
  });
  return lines;
}

std::vector<std::string> HistoryLinesShort(const SampleHistoryBuffer& history) {
  std::vector<std::string> lines{kShortHeaderLine, kShortUnitLine};
  AppendHistoryRows(history, lines, [](const MeasurementRecord& entry, std::string& line) {
    for (float MeasurementRecord::*field : kShortFields) {
      if (Measured(entry, field)) line += FormatGeneral(static_cast<double>(entry.*field));
      line += ',';
    }
  });
  return lines;
}

void ExportHistoryFull(const SampleHistoryBuffer& history, const std::filesystem::path& fileName) {
  WriteAnsiLines(fileName, HistoryLinesFull(history));
}

void ExportHistoryShort(const SampleHistoryBuffer& history, const std::filesystem::path& fileName) {
  WriteAnsiLines(fileName, HistoryLinesShort(history));
}

void HistoryExports::SaveFullLog() { Save(&ExportHistoryFull); }

void HistoryExports::SavePlotData() { Save(&ExportHistoryShort); }

void HistoryExports::Save(void (*exporter)(const SampleHistoryBuffer&, const std::filesystem::path&)) {
  FileDialogRequest request;
  request.FilterDescription = "CSV File";
  request.FilterPattern = "*.csv";
  request.DefaultExtension = "csv";
  request.InitialName = lastFileName_;
  request.InitialFolder = PathToUtf8(DialogFolder);
  const std::optional<std::string> chosen = prompts_.SaveFile(request);
  if (!chosen) return;
  lastFileName_ = *chosen;
  try {
    exporter(store_.SampleHistory, PathFromUtf8(*chosen));
  } catch (const std::exception& e) {
    prompts_.Error(e.what());
  }
}

}  // namespace orb
