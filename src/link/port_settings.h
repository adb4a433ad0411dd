#pragma once
// The port settings file, Port<tag>.ini beside the program: one section named after the port
// component, the six basic settings as texts. Pure functions over an IniFile so that the rules
// of reading back hand-edited values can be tested without a port.
#include <filesystem>
#include <string>
#include <string_view>

#include "common/inifile.h"
#include "link/serial_port.h"

namespace orb {

inline constexpr std::string_view kPortSettingsSection = "ComPortM";

// Folder + "Port" + tag + ".ini".
std::filesystem::path PortSettingsFile(const std::filesystem::path& programFolder, int tag);

// The texts written to the file.
std::string BaudRateText(BaudRate baud);  // "Custom", "110" ... "256000"
std::string StopBitsText(StopBits stop);  // "1", "1.5", "2"
std::string DataBitsText(DataBits data);  // "5" ... "8"
std::string ParityText(Parity parity);    // "None", "Odd", "Even", "Mark", "Space"
std::string FlowControlText(FlowControl flow);  // "Hardware", "Software", "None", "Custom"

// Reading back: texts compared without regard to case; text that names nothing falls back as
// the file's readers always did (9600 baud, 1 stop bit, 8 data bits, no parity).
BaudRate BaudRateFromText(std::string_view text);
StopBits StopBitsFromText(std::string_view text);
DataBits DataBitsFromText(std::string_view text);
Parity ParityFromText(std::string_view text);
// "Custom" and unknown text keep the current flow setting.
FlowControl FlowControlFromText(std::string_view text, FlowControl current);

// Every key is read with the current setting as its default, so a missing key keeps it.
// CustomBaudRate is read only when the baud rate is Custom, and is 9600 when missing or not a
// positive whole number.
PortSettings ReadPortSettings(const IniFile& file, std::string_view section, PortSettings current);
// CustomBaudRate is written only when the baud rate is Custom.
void WritePortSettings(IniFile& file, std::string_view section, const PortSettings& settings);

// The controller's file operations. Loading from a missing file changes nothing and creates
// nothing. Errors surface as std::runtime_error("Failed to load settings") and
// std::runtime_error("Failed to store settings").
PortSettings LoadPortSettingsFile(const std::filesystem::path& path, const PortSettings& current);
void StorePortSettingsFile(const std::filesystem::path& path, const PortSettings& settings);

}  // namespace orb
