#pragma once
// What the simulated sensor measures: a deterministic weather model (a daily cycle plus slow,
// smooth noise, both fixed by the seed) seen through the sensor's probes and its calibration.
// No I/O and no clock of its own: the caller says what local time it is.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orb::sim {

enum class Scenario { Outdoor, Hot, Indoor };

std::optional<Scenario> ScenarioFromName(std::string_view name);
const char* ScenarioName(Scenario scenario);

// The calibration setpoints as the sensor stores them. E16/E17 correct the two air-temperature
// elements, E11/E12 the two black-globe elements; E01 and P32 are only kept.
struct Calibration {
  float E01 = 3.0f;    // black-globe coefficient
  float E11 = 0.0f;    // black-globe correction 1
  float E12 = 0.0f;    // black-globe correction 2
  float E16 = 0.0f;    // air-temperature correction 1
  float E17 = 0.0f;    // air-temperature correction 2
  float P32 = 2500.0f; // reference voltage
};

// One set of readings, unrounded. Field names follow the monitor's measurement record.
struct Readings {
  double AirTemp = 0;          // M01, mean of the calibrated air elements
  double Humidity = 0;         // M02, % at air temperature
  double GlobeTemp = 0;        // M05, mean of the calibrated globe elements
  double ShtTemp = 0;          // M11
  double ShtHumidity = 0;      // M12
  double WbgtOutdoor = 0;      // M21
  double WbgtIndoor = 0;       // M22
  double AbsHumidity = 0;      // M31, g/kg
  double DewPoint = 0;         // M32
  double WetBulbTemp = 0;      // M33, psychrometric
  double InternalTemp = 0;     // C11
  double GlobeTempRaw = 0;     // C12, globe before correction
  double AirProbeTemp1 = 0;    // C16
  double AirProbeTemp2 = 0;    // C17
  double GlobeProbeTemp1 = 0;  // C21
  double GlobeProbeTemp2 = 0;  // C22
  double GlobeTempDiff = 0;    // C32
  double CpuLoad = 0;          // C50, %
  double SupplyVoltage = 0;    // C51, V
  double AdRate = 0;           // C52, conversions per second, a whole number
  double SensorModel = 0;      // S00
  double SensorVersion = 0;    // S01
  double SystemState = 0;      // S11
  double HardwareState = 0;    // S12
  double SoftwareState = 0;    // S13
  // Not an item of its own: the natural wet-bulb temperature both WBGT values are built from.
  double NaturalWetBulb = 0;
};

inline constexpr double kSecondsPerDay = 86400.0;

class WeatherModel {
 public:
  WeatherModel(Scenario scenario, std::uint64_t seed);

  // localSeconds: seconds of local time since any local midnight (so the time of day is
  // localSeconds modulo one day). Equal arguments give equal readings.
  Readings Measure(double localSeconds, const Calibration& calibration) const;

  Scenario GetScenario() const { return scenario_; }

 private:
  double Noise(std::uint32_t channel, double t, double period) const;

  Scenario scenario_;
  std::uint64_t seed_;
};

// The measured items and how their values are written: decimals for FormatFixed, 0 for the
// whole-number items. The order is the poll order of the monitor.
struct ItemFormat {
  const char* Code;
  double Readings::*Field;
  int Decimals;
};
inline constexpr int kItemCount = 25;
extern const ItemFormat kItems[kItemCount];
const ItemFormat* FindItem(std::string_view code);
std::string ItemText(const ItemFormat& item, const Readings& readings);

// Psychrometrics, in degrees Celsius and percent.
double SaturationVapourPressure(double tempC);          // hPa, Magnus
double DewPointMagnus(double tempC, double rh);
double MixingRatio(double tempC, double rh);            // g/kg at 1013.25 hPa
double StullWetBulb(double tempC, double rh);

}  // namespace orb::sim
