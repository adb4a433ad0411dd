/*
 * Turns one measurement record into the texts of the main window's read-outs and its status panel.
 * A table ties each read-out to a member of the record, and both functions ask Has before they
 * read a field, so a missing measurement becomes the missing-value text.
 */
#include "mainwindow/readouts.h"

#include "common/numtext.h"

namespace orb {

// The numbers run panel left, top, width, height, then red, green, blue, then caption left, top:
// PAirTemp is 64 by 24 at (105, 3), with its caption at (67, 6).
const std::array<ReadoutLayout, 7> kReadouts = {{
    {"PAirTemp", "気温", &MeasurementRecord::AirTemp, "℃", 105, 3, 64, 24, 255, 151, 151, 67, 6},
    {"PORB", "黒球温度", &MeasurementRecord::GlobeTemp, "℃", 252, 3, 65, 24, 255, 128, 255, 182, 6},
    {"PAirHumid", "湿度", &MeasurementRecord::Humidity, "%", 105, 33, 64, 24, 0, 255, 255, 67, 33},
    {"PWBGTo", "WBGT(外)", &MeasurementRecord::WbgtOutdoor, "℃", 407, 3, 75, 24, 0, 255, 0, 329, 5},
    {"PWBGTi", "WBGT(内)", &MeasurementRecord::WbgtIndoor, "℃", 407, 33, 75, 24, 0, 255, 255, 329, 33},
    {"PSHumid", "絶対湿度", &MeasurementRecord::AbsHumidity, "g/kg", 567, 3, 78, 24, 255, 255, 255, 497, 5},
    {"PDewTemp", "露点温度", &MeasurementRecord::DewPoint, "℃", 567, 33, 78, 24, 255, 255, 255, 497, 33},
}};

std::string ReadoutText(const ReadoutLayout& readout, const MeasurementRecord& record) {
  if (!record.Has(readout.Field)) return kMissingValueText;
  return FormatFixed(static_cast<double>(record.*readout.Field), 1) + " " + readout.Unit;
}

std::string SensorStatusText(const MeasurementRecord& record) {
  auto value = [&](float MeasurementRecord::*field) {
    return record.Has(field) ? FormatFixed(static_cast<double>(record.*field), 2) : std::string(kMissingValueText);
  };
  return "Sensor Model " + value(&MeasurementRecord::SensorModel) + " | Ver. " + value(&MeasurementRecord::SensorVersion);
}

}  // namespace orb
