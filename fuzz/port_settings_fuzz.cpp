// The port settings file, as people edit it by hand.
// Properties: loading never fails on a readable file and gives a usable bit rate; what is stored
// loads back as the same settings; a key that is missing keeps the current setting.
#include <fuzzer/FuzzedDataProvider.h>

#include <stdexcept>
#include <string>

#include "common/inifile.h"
#include "fuzz_support.h"
#include "link/port_settings.h"

using orb::fuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  orb::PortSettings current;
  current.Port = in.ConsumeRandomLengthString(12);
  current.Baud = static_cast<orb::BaudRate>(in.ConsumeIntegralInRange<int>(0, 15));
  current.CustomBaudRate = in.ConsumeIntegralInRange<int>(1, 1000000);
  current.Flow = static_cast<orb::FlowControl>(in.ConsumeIntegralInRange<int>(0, 3));
  const std::string content = in.ConsumeRemainingBytesAsString();
  const auto path = orb::fuzz::WriteScratchFile("Port0.ini", content);

  orb::PortSettings loaded;
  try {
    loaded = orb::LoadPortSettingsFile(path, current);
  } catch (const std::exception&) {
    orb::fuzz::Fail("a readable settings file failed to load");
  }
  Check(orb::BitsPerSecond(loaded) > 0, "loaded settings select no bit rate");
  if (loaded.Baud == orb::BaudRate::Custom) Check(loaded.CustomBaudRate > 0, "custom bit rate not positive");

  // The key is missing only when two different defaults both come back: any one default is
  // also a value the file may hold.
  const orb::IniFile file(path);
  if (file.ReadString(orb::kPortSettingsSection, "Port", "\x01") == "\x01" &&
      file.ReadString(orb::kPortSettingsSection, "Port", "\x02") == "\x02") {
    Check(loaded.Port == current.Port, "a missing port key changed the port");
  }

  // The settings as stored must come back as they were, even over a file that held anything;
  // only blanks around the port name are not kept.
  try {
    orb::StorePortSettingsFile(path, loaded);
  } catch (const std::runtime_error&) {
    Check(loaded.Port.find_first_of(std::string("\r\n\0", 3)) != std::string::npos, "usable settings failed to store");
    return 0;
  }
  orb::PortSettings expected = loaded;
  expected.Port = orb::fuzz::Trim(loaded.Port);
  Check(orb::LoadPortSettingsFile(path, current) == expected, "stored settings load back differently");
  return 0;
}
