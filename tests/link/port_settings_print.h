#pragma once
// Readable port settings in test failure messages.
#include <ostream>

#include "link/port_settings.h"

namespace orb {

inline void PrintTo(const PortSettings& s, std::ostream* os) {
  *os << "{" << s.Port << ", " << BaudRateText(s.Baud) << " (custom " << s.CustomBaudRate << "), "
      << DataBitsText(s.Data) << " data, " << StopBitsText(s.Stop) << " stop, " << ParityText(s.ParityMode)
      << ", flow " << FlowControlText(s.Flow) << "}";
}

}  // namespace orb
