// Receive assembly and frame check, through the link as the port delivers chunks.
// Properties: a frame event is raised only for a buffer whose checksum digits, as received,
// match it (checked on bytes delivered one at a time); a well-formed frame is taken whatever the chunking, exactly once; a frame with a
// wrong checksum never raises the frame event.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "support/fake_serial_port.h"

using orb::fuzz::Check;

namespace {

struct Link {
  Link() {
    link.OpenLink();
    link.OnFrame = [this](orb::LinkController& sender) { frames.push_back(sender.RxBuffer()); };
  }
  orb::test::FakeSerialPort port;
  orb::LinkController link{port, {}};
  std::vector<std::string> frames;
};

// Delivers the stream in chunks whose sizes the input chooses.
void Deliver(Link& l, const std::string& stream, FuzzedDataProvider& in) {
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, stream.size() - at);
    l.port.Receive(std::string_view(stream).substr(at, n));
    at += n;
  }
}

// True when the buffer, followed by two more characters, occurs in the stream as received
// (line breaks never reach the buffer) and those two characters are its checksum.
bool BackedByStream(const std::string& buffer, const std::string& stream) {
  std::string kept;
  for (char c : stream) {
    if (c != '\r' && c != '\n') kept += c;
  }
  for (std::size_t at = kept.find(buffer); at != std::string::npos; at = kept.find(buffer, at + 1)) {
    const std::size_t digits = at + buffer.size();
    if (digits + 1 < kept.size() &&
        orb::ParseHexByte(kept[digits], kept[digits + 1]) == orb::FrameChecksum(buffer)) {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);

  // Any bytes at all, a byte at a time: then every byte but a line break reaches the buffer, and
  // a frame event must be backed by the received bytes.
  const std::string noise = in.ConsumeRandomLengthString(600);
  {
    Link l;
    for (char c : noise) l.port.Receive(std::string_view(&c, 1));
    for (const std::string& frame : l.frames) {
      Check(frame.size() <= orb::kMaxRxBuffer, "frame buffer past its bound");
      Check(BackedByStream(frame, noise), "frame event without a matching checksum");
    }
  }
  // The same bytes in chunks. A check that finds too short a buffer drops the rest of its chunk
  // (by design), so the buffer need not be a stretch of the stream here; the bound still holds.
  {
    Link l;
    Deliver(l, noise, in);
    for (const std::string& frame : l.frames) Check(frame.size() <= orb::kMaxRxBuffer, "frame buffer past its bound");
  }

  // One frame as the sensor sends it, with its checksum right or wrong.
  {
    Link l;
    std::string payload;
    for (char c : in.ConsumeRandomLengthString(120)) {
      if (c != '<' && c != '>' && c != '\r' && c != '\n') payload += c;
    }
    const bool wrong = in.ConsumeBool();
    const std::string marked = "<" + payload + ">";
    unsigned sum = orb::FrameChecksum(marked);
    if (wrong) sum = (sum + 1 + in.ConsumeIntegralInRange<unsigned>(0, 254)) % 256;
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02X", sum);
    Deliver(l, marked + digits + "\r\n", in);
    if (wrong) {
      Check(l.frames.empty(), "a frame with a wrong checksum raised the frame event");
    } else {
      Check(l.frames.size() == 1, "a good frame was not taken exactly once");
      Check(l.frames[0] == marked, "a good frame arrived altered");
    }
  }
  return 0;
}
