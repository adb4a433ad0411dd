#include "orb-sim/sim_physics.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "common/numtext.h"

namespace orb::sim {

namespace {

struct ScenarioParams {
  double taMean;      // daily mean air temperature
  double taAmp;       // half the daily swing
  double rhMean;
  double rhAmp;       // humidity swings against temperature
  double solarPeak;   // W/m2 at noon under a clear sky, 0 indoors
  double globeGain;   // globe excess per W/m2
  double cloudiness;  // how much passing clouds take off the sun, 0..1
  double radiantExcess;  // globe excess without sun (warm walls, lamps); negative outdoors at night
};

ScenarioParams ParamsOf(Scenario scenario) {
  switch (scenario) {
    case Scenario::Hot:
      return {31.0, 5.0, 58.0, 12.0, 950.0, 0.016, 0.15, -0.2};
    case Scenario::Indoor:
      return {25.0, 1.2, 50.0, 4.0, 0.0, 0.0, 0.0, 0.6};
    case Scenario::Outdoor:
    default:
      return {22.0, 5.0, 62.0, 15.0, 850.0, 0.014, 0.35, -0.3};
  }
}

std::uint64_t SplitMix(std::uint64_t x) {
  x += 0x9E3779B97F4A7C15ull;
  x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
  x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
  return x ^ (x >> 31);
}

// Uniform in [-1, 1], fixed by seed, channel and knot.
double Knot(std::uint64_t seed, std::uint32_t channel, std::int64_t k) {
  const std::uint64_t h =
      SplitMix(SplitMix(seed ^ (static_cast<std::uint64_t>(channel) << 40)) ^ static_cast<std::uint64_t>(k));
  return static_cast<double>(h >> 11) * 0x1.0p-53 * 2.0 - 1.0;
}

// Channels of the noise, one per independent wobble.
enum : std::uint32_t {
  kTaSlow, kTaFast, kRhSlow, kRhFast, kClouds, kWind, kAir1, kAir2, kGlobe1, kGlobe2,
  kSht, kShtRh, kInternal, kCpuSlow, kCpuFast, kSupplySlow, kSupplyFast, kAdRate,
};

}  // namespace

std::optional<Scenario> ScenarioFromName(std::string_view name) {
  if (name == "outdoor") return Scenario::Outdoor;
  if (name == "hot") return Scenario::Hot;
  if (name == "indoor") return Scenario::Indoor;
  return std::nullopt;
}

const char* ScenarioName(Scenario scenario) {
  switch (scenario) {
    case Scenario::Hot: return "hot";
    case Scenario::Indoor: return "indoor";
    case Scenario::Outdoor: default: return "outdoor";
  }
}

double SaturationVapourPressure(double tempC) {
  return 6.112 * std::exp(17.62 * tempC / (243.12 + tempC));
}

double DewPointMagnus(double tempC, double rh) {
  const double gamma = std::log(rh / 100.0) + 17.62 * tempC / (243.12 + tempC);
  return 243.12 * gamma / (17.62 - gamma);
}

double MixingRatio(double tempC, double rh) {
  const double e = rh / 100.0 * SaturationVapourPressure(tempC);
  return 622.0 * e / (1013.25 - e);
}

double StullWetBulb(double t, double rh) {
  return t * std::atan(0.151977 * std::sqrt(rh + 8.313659)) + std::atan(t + rh) - std::atan(rh - 1.676331) +
         0.00391838 * std::pow(rh, 1.5) * std::atan(0.023101 * rh) - 4.686035;
}

WeatherModel::WeatherModel(Scenario scenario, std::uint64_t seed) : scenario_(scenario), seed_(seed) {}

// Value noise: random knots every `period` seconds joined by a smoothstep, so the value and its
// rate of change are continuous.
double WeatherModel::Noise(std::uint32_t channel, double t, double period) const {
  const double x = t / period;
  const double k = std::floor(x);
  const double f = x - k;
  const double s = f * f * (3.0 - 2.0 * f);
  const auto ki = static_cast<std::int64_t>(k);
  return Knot(seed_, channel, ki) * (1.0 - s) + Knot(seed_, channel, ki + 1) * s;
}

Readings WeatherModel::Measure(double t, const Calibration& cal) const {
  const ScenarioParams p = ParamsOf(scenario_);
  const double hour = std::fmod(std::fmod(t, kSecondsPerDay) + kSecondsPerDay, kSecondsPerDay) / 3600.0;
  constexpr double kPi = std::numbers::pi;

  // Warmest at half past two in the afternoon, coolest before dawn; humidity the other way.
  const double day = std::cos(2.0 * kPi * (hour - 14.5) / 24.0);
  const double ta = p.taMean + p.taAmp * day + 0.8 * Noise(kTaSlow, t, 1800.0) + 0.15 * Noise(kTaFast, t, 300.0);
  const double rh = std::clamp(p.rhMean - p.rhAmp * day + 4.0 * Noise(kRhSlow, t, 2400.0) +
                                   1.0 * Noise(kRhFast, t, 400.0),
                               5.0, 97.0);

  double sun = 0.0;
  if (hour > 6.0 && hour < 18.0) sun = std::pow(std::sin(kPi * (hour - 6.0) / 12.0), 1.3);
  const double clouds = 1.0 - p.cloudiness * (0.5 + 0.5 * Noise(kClouds, t, 1200.0));
  const double solar = p.solarPeak * sun * clouds;
  // Wind takes some of the globe's excess away.
  const double tg = ta + p.radiantExcess + p.globeGain * solar * (1.0 - 0.15 * (0.5 + 0.5 * Noise(kWind, t, 600.0)));

  // Each probe has two elements that read a little apart and wobble on their own.
  const double air1 = ta + 0.04 + 0.03 * Noise(kAir1, t, 20.0);
  const double air2 = ta - 0.03 + 0.03 * Noise(kAir2, t, 23.0);
  const double globe1 = tg + 0.05 + 0.04 * Noise(kGlobe1, t, 17.0);
  const double globe2 = tg - 0.04 + 0.04 * Noise(kGlobe2, t, 19.0);

  Readings r;
  r.AirProbeTemp1 = air1 + cal.E16;
  r.AirProbeTemp2 = air2 + cal.E17;
  r.GlobeProbeTemp1 = globe1 + cal.E11;
  r.GlobeProbeTemp2 = globe2 + cal.E12;
  r.AirTemp = (r.AirProbeTemp1 + r.AirProbeTemp2) / 2.0;
  r.GlobeTemp = (r.GlobeProbeTemp1 + r.GlobeProbeTemp2) / 2.0;
  r.GlobeTempRaw = (globe1 + globe2) / 2.0;
  r.GlobeTempDiff = r.GlobeTemp - r.AirTemp;
  r.Humidity = rh;

  // The humidity sensor sits a little warmer than the air, so its own relative humidity is lower.
  r.ShtTemp = ta + 0.35 + 0.05 * Noise(kSht, t, 30.0);
  r.ShtHumidity = std::clamp(
      rh * SaturationVapourPressure(ta) / SaturationVapourPressure(r.ShtTemp) + 0.1 * Noise(kShtRh, t, 30.0), 0.0,
      100.0);

  // Everything derived is built from what the sensor shows, so the calibration carries through.
  const double tAir = r.AirTemp;
  r.DewPoint = DewPointMagnus(tAir, rh);
  r.AbsHumidity = MixingRatio(tAir, rh);
  r.WetBulbTemp = std::clamp(StullWetBulb(tAir, rh), r.DewPoint, tAir);
  // An unventilated wick in the sun reads above the psychrometric wet bulb, never above the air.
  r.NaturalWetBulb =
      std::min(tAir, r.WetBulbTemp + 0.3 + 0.1 * std::max(0.0, r.GlobeTemp - tAir));
  r.WbgtOutdoor = 0.7 * r.NaturalWetBulb + 0.2 * r.GlobeTemp + 0.1 * tAir;
  r.WbgtIndoor = 0.7 * r.NaturalWetBulb + 0.3 * r.GlobeTemp;

  r.InternalTemp = ta + 1.8 + 0.3 * Noise(kInternal, t, 900.0);
  r.CpuLoad = 27.0 + 6.0 * Noise(kCpuSlow, t, 60.0) + 2.0 * Noise(kCpuFast, t, 7.0);
  r.SupplyVoltage = 12.0 + 0.04 * Noise(kSupplySlow, t, 120.0) + 0.01 * Noise(kSupplyFast, t, 5.0);
  r.AdRate = std::round(800.0 + 4.0 * Noise(kAdRate, t, 30.0));
  r.SensorModel = 2.00;
  r.SensorVersion = 1.05;
  r.SystemState = 0;
  r.HardwareState = 0;
  r.SoftwareState = 0;
  return r;
}

const ItemFormat kItems[kItemCount] = {
    {"M01", &Readings::AirTemp, 2},         {"M02", &Readings::Humidity, 2},
    {"M05", &Readings::GlobeTemp, 2},       {"M11", &Readings::ShtTemp, 2},
    {"M12", &Readings::ShtHumidity, 2},     {"M21", &Readings::WbgtOutdoor, 2},
    {"M22", &Readings::WbgtIndoor, 2},      {"M31", &Readings::AbsHumidity, 2},
    {"M32", &Readings::DewPoint, 2},        {"M33", &Readings::WetBulbTemp, 2},
    {"C11", &Readings::InternalTemp, 2},    {"C12", &Readings::GlobeTempRaw, 2},
    {"C16", &Readings::AirProbeTemp1, 2},   {"C17", &Readings::AirProbeTemp2, 2},
    {"C21", &Readings::GlobeProbeTemp1, 2}, {"C22", &Readings::GlobeProbeTemp2, 2},
    {"C32", &Readings::GlobeTempDiff, 2},   {"C50", &Readings::CpuLoad, 2},
    {"C51", &Readings::SupplyVoltage, 3},   {"C52", &Readings::AdRate, 0},
    {"S00", &Readings::SensorModel, 2},     {"S01", &Readings::SensorVersion, 2},
    {"S11", &Readings::SystemState, 0},     {"S12", &Readings::HardwareState, 0},
    {"S13", &Readings::SoftwareState, 0},
};

const ItemFormat* FindItem(std::string_view code) {
  for (const ItemFormat& item : kItems) {
    if (code == item.Code) return &item;
  }
  return nullptr;
}

std::string ItemText(const ItemFormat& item, const Readings& readings) {
  return FormatFixed(readings.*item.Field, item.Decimals);
}

}  // namespace orb::sim
