#pragma once
// The polling objects wired to a fake port, as the main window wires them to the real one.
#include <cstdio>
#include <string>
#include <string_view>

#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "polling/measurement.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"
#include "support/fake_serial_port.h"

namespace orb::test {

// A frame as the sensor sends it. Replies may be longer than the 48 characters that the program
// itself may send, so this does not go through BuildFrame.
inline std::string WireFrame(std::string_view payload) {
  const std::string marked = "<" + std::string(payload) + ">";
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(FrameChecksum(marked)));
  return marked + digits + "\r\n";
}

struct PollingRig {
  explicit PollingRig(bool open = true) {
    if (open) link.OpenLink();
  }

  // The payload of the n-th frame written to the port (marks, checksum and CR LF removed).
  std::string WrittenPayload(std::size_t n) const {
    const std::string& frame = port.Written.at(n);
    return frame.substr(1, frame.size() - 6);
  }

  void Reply(std::string_view payload) { port.Receive(WireFrame(payload)); }

  // The sensor answers the last request: each code it asked for, with the value given.
  void AnswerLastRequest(const std::string& value = "1") {
    const std::string request = WrittenPayload(port.Written.size() - 1);  // "RD,M01,M02,...,"
    std::string reply = "AD,";
    std::size_t start = 3;
    for (std::size_t comma = request.find(',', start); comma != std::string::npos; comma = request.find(',', start)) {
      reply += request.substr(start, comma - start) + "=" + value + ",";
      start = comma + 1;
    }
    Reply(reply);
  }

  // Ticks, each request answered, until every group has been heard: from here on the seconds
  // are measured.
  void Warm(const std::string& value = "1") {
    cycle.MainTimerTimer();
    for (int i = 0; i < 5; ++i) {
      AnswerLastRequest(value);
      cycle.MainTimerTimer();
    }
  }

  FakeSerialPort port;
  // The tests never load or store port settings, so the program folder is not used.
  LinkController link{port, {}};
  TestClock clock{45000.5};
  RegisterTransactions transactions{link, clock};
  MeasurementStore store;
  PollCycle cycle{link, transactions, store, clock};
};

}  // namespace orb::test
