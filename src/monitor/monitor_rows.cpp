/*
 * Turns one measurement record into a fixed table of name and text pairs, built afresh on each
 * call with no state kept. Two local formatters, for float and for 32-bit integer fields, take
 * member pointers, so the table itself states each row's field, precision and unit.
 */
#include "monitor/monitor_rows.h"

#include "common/numtext.h"

namespace orb {

std::array<MonitorRow, kMonitorRowCount> MonitorListRows(const MeasurementRecord& r, bool current) {
  // Single-precision fields are widened before formatting.
  // What the sensor has not measured, or no longer does, reads "---".
  auto fixed = [&](float MeasurementRecord::*field, int decimals, const char* unit) {
    // Checked before formatting, so a stale number never becomes text. The explicit std::string
    // gives both returns one type, which the lambda's deduced return type needs.
    if (!current || !r.Has(field)) return std::string(kMissingValueText);
    std::string text = FormatFixed(static_cast<double>(r.*field), decimals);
    // An empty unit leaves no trailing blank: 25.3 with "℃" reads "25.3 ℃", a model number just
    // its digits.
    if (*unit != '\0') {
      text += ' ';
      text += unit;
    }
    return text;
  };
  auto whole = [&](std::int32_t MeasurementRecord::*field, const char* suffix) {
    if (!current || !r.Has(field)) return std::string(kMissingValueText);
    // The suffix is joined as it stands and brings its own blank: 50 with " /s." reads "50 /s.".
    return FormatInt(r.*field) + suffix;
  };
  const char* separator = "--------";
  // Position is the row number. A row too few would compile and leave an empty last row; one too
  // many would not compile.
  return {{
      {"Name", "Data"},
      {"気温", fixed(&MeasurementRecord::AirTemp, 1, "℃")},
      {"湿度", fixed(&MeasurementRecord::Humidity, 2, "%")},
      {"黒球温度", fixed(&MeasurementRecord::GlobeTemp, 1, "℃")},
      {"気温（SHT）", fixed(&MeasurementRecord::ShtTemp, 2, "℃")},
      {"湿度（SHT）", fixed(&MeasurementRecord::ShtHumidity, 2, "%")},
      {"WBGTo", fixed(&MeasurementRecord::WbgtOutdoor, 2, "℃")},
      {"WBGTi", fixed(&MeasurementRecord::WbgtIndoor, 2, "℃")},
      {"絶対湿度", fixed(&MeasurementRecord::AbsHumidity, 2, "g/kg")},
      {"露点温度", fixed(&MeasurementRecord::DewPoint, 2, "℃")},
      {"湿球温度", fixed(&MeasurementRecord::WetBulbTemp, 2, "℃")},
      {separator, ""},
      {"気温（内部）", fixed(&MeasurementRecord::InternalTemp, 2, "℃")},
      {"黒球温度(生値)", fixed(&MeasurementRecord::GlobeTempRaw, 2, "℃")},
      {"気温用温度#1", fixed(&MeasurementRecord::AirProbeTemp1, 2, "℃")},
      {"気温用温度#2", fixed(&MeasurementRecord::AirProbeTemp2, 2, "℃")},
      {"黒球用温度#1", fixed(&MeasurementRecord::GlobeProbeTemp1, 2, "℃")},
      {"黒球用温度#2", fixed(&MeasurementRecord::GlobeProbeTemp2, 2, "℃")},
      {"黒球温度差", fixed(&MeasurementRecord::GlobeTempDiff, 2, "℃")},
      {separator, ""},
      {"CPU使用率", fixed(&MeasurementRecord::CpuLoad, 1, "%")},
      {"電源電圧", fixed(&MeasurementRecord::SupplyVoltage, 3, "V")},
      {"AD変換回数", whole(&MeasurementRecord::AdRate, " /s.")},
      {"モデル番号", fixed(&MeasurementRecord::SensorModel, 2, "")},
      {"バージョン", fixed(&MeasurementRecord::SensorVersion, 2, "")},
      {"システム状態", whole(&MeasurementRecord::SystemState, "")},
      {"ハード状態", whole(&MeasurementRecord::HardwareState, "")},
      {"ソフト状態", whole(&MeasurementRecord::SoftwareState, "")},
  }};
}

}  // namespace orb
