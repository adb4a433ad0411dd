#include "monitor/monitor_rows.h"

#include "common/numtext.h"

namespace orb {

std::array<MonitorRow, kMonitorRowCount> MonitorListRows(const MeasurementRecord& r) {
  // Single-precision fields are widened before formatting.
  auto fixed = [](float value, int decimals, const char* unit) {
    std::string text = FormatFixed(static_cast<double>(value), decimals);
    if (*unit != '\0') {
      text += ' ';
      text += unit;
    }
    return text;
  };
  const char* separator = "--------";
  return {{
      {"Name", "Data"},
      {"気温", fixed(r.AirTemp, 1, "℃")},
      {"湿度", fixed(r.Humidity, 2, "%")},
      {"黒球温度", fixed(r.GlobeTemp, 1, "℃")},
      {"気温（SHT）", fixed(r.ShtTemp, 2, "℃")},
      {"湿度（SHT）", fixed(r.ShtHumidity, 2, "%")},
      {"WBGTo", fixed(r.WbgtOutdoor, 2, "℃")},
      {"WBGTi", fixed(r.WbgtIndoor, 2, "℃")},
      {"絶対湿度", fixed(r.AbsHumidity, 2, "g/kg")},
      {"露点温度", fixed(r.DewPoint, 2, "℃")},
      {"湿球温度", fixed(r.WetBulbTemp, 2, "℃")},
      {separator, ""},
      {"気温（内部）", fixed(r.InternalTemp, 2, "℃")},
      {"黒球温度(生値)", fixed(r.GlobeTempRaw, 2, "℃")},
      {"気温用温度#1", fixed(r.AirProbeTemp1, 2, "℃")},
      {"気温用温度#2", fixed(r.AirProbeTemp2, 2, "℃")},
      {"黒球用温度#1", fixed(r.GlobeProbeTemp1, 2, "℃")},
      {"黒球用温度#2", fixed(r.GlobeProbeTemp2, 2, "℃")},
      {"黒球温度差", fixed(r.GlobeTempDiff, 2, "℃")},
      {separator, ""},
      {"CPU使用率", fixed(r.CpuLoad, 1, "%")},
      {"電源電圧", fixed(r.SupplyVoltage, 3, "V")},
      {"AD変換回数", FormatInt(r.AdRate) + " /s."},
      {"モデル番号", fixed(r.SensorModel, 2, "")},
      {"バージョン", fixed(r.SensorVersion, 2, "")},
      {"システム状態", FormatInt(r.SystemState)},
      {"ハード状態", FormatInt(r.HardwareState)},
      {"ソフト状態", FormatInt(r.SoftwareState)},
  }};
}

}  // namespace orb
