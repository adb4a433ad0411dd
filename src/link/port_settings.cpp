/*
 * Translates serial port settings to and from the texts of an ini file. One table per enum serves
 * both directions, so whatever the writer spells the reader recognises. Loading starts from the
 * current settings, hands each one to the ini reader as the default text and converts the answer
 * back; storing sends the same texts the other way. The two file-level functions at the end wrap
 * this in path checks and reduce standard exceptions to one message each.
 */
#include "link/port_settings.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

namespace orb {
namespace {

// Sizes are compared first, so std::equal cannot run past the end of b. The casts matter because
// std::tolower is undefined for negative char values, which non-ASCII bytes can be.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

// The returned pointer refers to the table's own element, so it lives as long as the table; null
// means the value has no entry.
template <typename Enum, std::size_t N>
const std::string_view* FindName(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value) {
  for (const auto& [e, name] : names) {
    if (e == value) return &name;
  }
  return nullptr;
}

// The value whose name matches the text regardless of case, or the fallback.
template <typename Enum, std::size_t N>
Enum ValueOf(const std::array<std::pair<Enum, std::string_view>, N>& names, std::string_view text, Enum fallback) {
  for (const auto& [e, name] : names) {
    if (SameText(name, text)) return e;
  }
  return fallback;
}

// Apart from "Custom", these names must be plain digits, because BitsPerSecond computes the rate
// from them. It also relies on each rate having an entry here.
constexpr std::array<std::pair<BaudRate, std::string_view>, 16> kBaudNames{{
    {BaudRate::Custom, "Custom"},   {BaudRate::br110, "110"},       {BaudRate::br300, "300"},
    {BaudRate::br600, "600"},       {BaudRate::br1200, "1200"},     {BaudRate::br2400, "2400"},
    {BaudRate::br4800, "4800"},     {BaudRate::br9600, "9600"},     {BaudRate::br14400, "14400"},
    {BaudRate::br19200, "19200"},   {BaudRate::br38400, "38400"},   {BaudRate::br56000, "56000"},
    {BaudRate::br57600, "57600"},   {BaudRate::br115200, "115200"}, {BaudRate::br128000, "128000"},
    {BaudRate::br256000, "256000"},
}};
constexpr std::array<std::pair<StopBits, std::string_view>, 3> kStopNames{{
    {StopBits::One, "1"}, {StopBits::OnePointFive, "1.5"}, {StopBits::Two, "2"},
}};
constexpr std::array<std::pair<DataBits, std::string_view>, 4> kDataNames{{
    {DataBits::Five, "5"}, {DataBits::Six, "6"}, {DataBits::Seven, "7"}, {DataBits::Eight, "8"},
}};
constexpr std::array<std::pair<Parity, std::string_view>, 5> kParityNames{{
    {Parity::None, "None"}, {Parity::Odd, "Odd"}, {Parity::Even, "Even"}, {Parity::Mark, "Mark"},
    {Parity::Space, "Space"},
}};
// Entries need not follow the order of the enum: lookups compare values and never index by
// position.
constexpr std::array<std::pair<FlowControl, std::string_view>, 4> kFlowNames{{
    {FlowControl::Hardware, "Hardware"}, {FlowControl::Software, "Software"},
    {FlowControl::None, "None"},         {FlowControl::Custom, "Custom"},
}};

template <typename Enum, std::size_t N>
std::string NameOf(const std::array<std::pair<Enum, std::string_view>, N>& names, Enum value,
                   std::string_view fallback) {
  const std::string_view* name = FindName(names, value);
  return std::string(name ? *name : fallback);
}

}  // namespace

int BitsPerSecond(const PortSettings& settings) {
  // Custom has to leave before the digit loop, since its name is not a number. The stored rate is
  // returned as it stands; its range is checked when it is read from the file.
  if (settings.Baud == BaudRate::Custom) return settings.CustomBaudRate;
  const std::string_view* name = FindName(kBaudNames, settings.Baud);
  int bps = 0;
  // Builds the number digit by digit: "9600" gives 9, 96, 960, 9600.
  for (char c : *name) bps = bps * 10 + (c - '0');
  return bps;
}

std::filesystem::path PortSettingsFile(const std::filesystem::path& programFolder, int tag) {
  return programFolder / ("Port" + std::to_string(tag) + ".ini");
}

// The fallbacks here cover enum values outside the tables and match those of the FromText
// functions below.
std::string BaudRateText(BaudRate baud) { return NameOf(kBaudNames, baud, "9600"); }
std::string StopBitsText(StopBits stop) { return NameOf(kStopNames, stop, "1"); }
std::string DataBitsText(DataBits data) { return NameOf(kDataNames, data, "8"); }
std::string ParityText(Parity parity) { return NameOf(kParityNames, parity, "None"); }
std::string FlowControlText(FlowControl flow) { return NameOf(kFlowNames, flow, "None"); }

// The whole text must match a name, so "09600" or "115200 " is unknown and gives 9600; so does
// empty text.
BaudRate BaudRateFromText(std::string_view text) { return ValueOf(kBaudNames, text, BaudRate::br9600); }
StopBits StopBitsFromText(std::string_view text) { return ValueOf(kStopNames, text, StopBits::One); }
DataBits DataBitsFromText(std::string_view text) { return ValueOf(kDataNames, text, DataBits::Eight); }
Parity ParityFromText(std::string_view text) { return ValueOf(kParityNames, text, Parity::None); }

FlowControl FlowControlFromText(std::string_view text, FlowControl current) {
  // "Custom" cannot be set from the file: it leaves the flow settings as they are.
  const FlowControl flow = ValueOf(kFlowNames, text, FlowControl::Custom);
  // With Hardware current, "none" gives None, while "custom" or "xyz" leaves Hardware.
  return flow == FlowControl::Custom ? current : flow;
}

PortSettings ReadPortSettings(const IniFile& file, std::string_view section, PortSettings current) {
  PortSettings s = std::move(current);
  s.Port = file.ReadString(section, "Port", s.Port);
  // A missing key returns the current rate's own name and so converts back to it. A present but
  // unknown text gives 9600 instead, not the current rate: with 115200 current, "abc" ends as
  // 9600.
  s.Baud = BaudRateFromText(file.ReadString(section, "BaudRate", BaudRateText(s.Baud)));
  if (s.Baud == BaudRate::Custom) {
    // Unlike the other keys, the default is a fixed 9600 and not the current custom rate.
    const long long rate = file.ReadInteger(section, "CustomBaudRate", 9600);
    // The range is tested while the value is still a long long, before narrowing: 0, -5 and
    // 3000000000 all become 9600.
    s.CustomBaudRate = rate > 0 && rate <= std::numeric_limits<int>::max() ? static_cast<int>(rate) : 9600;
  }
  s.Stop = StopBitsFromText(file.ReadString(section, "StopBits", StopBitsText(s.Stop)));
  s.Data = DataBitsFromText(file.ReadString(section, "DataBits", DataBitsText(s.Data)));
  s.ParityMode = ParityFromText(file.ReadString(section, "Parity", ParityText(s.ParityMode)));
  // The current flow goes in twice: as the text for a missing key, and as the value kept when the
  // text selects nothing.
  s.Flow = FlowControlFromText(file.ReadString(section, "FlowControl", FlowControlText(s.Flow)), s.Flow);
  return s;
}

void WritePortSettings(IniFile& file, std::string_view section, const PortSettings& settings) {
  file.WriteString(section, "Port", settings.Port);
  file.WriteString(section, "BaudRate", BaudRateText(settings.Baud));
  // For a standard rate the key is not touched, so a custom rate already in the section is not
  // overwritten here.
  if (settings.Baud == BaudRate::Custom) file.WriteInteger(section, "CustomBaudRate", settings.CustomBaudRate);
  file.WriteString(section, "StopBits", StopBitsText(settings.Stop));
  file.WriteString(section, "DataBits", DataBitsText(settings.Data));
  file.WriteString(section, "Parity", ParityText(settings.ParityMode));
  file.WriteString(section, "FlowControl", FlowControlText(settings.Flow));
}

PortSettings LoadPortSettingsFile(const std::filesystem::path& path, const PortSettings& current) {
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(path, ec);
  // Tested before ec, because a missing path can set ec too and would otherwise count as an error.
  if (status.type() == std::filesystem::file_type::not_found) return current;
  try {
    // The ini reader treats an unreadable file like a missing one; here that is an error.
    if (ec || !std::filesystem::is_regular_file(status) || !std::ifstream(path, std::ios::binary)) {
      // This text never reaches the caller: the handler below catches it and throws the general
      // message.
      throw std::runtime_error("unreadable");
    }
    return ReadPortSettings(IniFile(path), kPortSettingsSection, current);
  } catch (const std::exception&) {
    throw std::runtime_error("Failed to load settings");
  }
}

void StorePortSettingsFile(const std::filesystem::path& path, const PortSettings& settings) {
  try {
    // Opening is inside the try as well, so a failure there surfaces with the same message as a
    // failed write.
    IniFile file(path);
    WritePortSettings(file, kPortSettingsSection, settings);
  } catch (const std::exception&) {
    throw std::runtime_error("Failed to store settings");
  }
}

}  // namespace orb
