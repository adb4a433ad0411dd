// One tick of the 200 ms poll with a reply waiting: receive and check the reply frame, decode it
// into the live record, send the next request, and every fifth tick push the history. Runs with
// the in-memory port and no display callback, so the figure is the logic alone.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdio>
#include <string>

#include "../tests/support/fake_serial_port.h"
#include "common/clock.h"
#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "polling/measurement.h"
#include "polling/poll_cycle.h"
#include "polling/transactions.h"

namespace {

// Replies are longer than the program's own frame cap, so they are framed here.
std::string WireFrame(const std::string& payload) {
  const std::string marked = "<" + payload + ">";
  char digits[3];
  std::snprintf(digits, sizeof digits, "%02X", static_cast<unsigned>(orb::FrameChecksum(marked)));
  return marked + digits + "\r\n";
}

// A reply for each group, in the order the poll asks for them (groups 2, 3, 4, 5, 1).
const std::array<std::string, 5> kReplies = {
    WireFrame("AD,M21=27.35,M22=26.80,M31=12.41,M32=17.06,M33=21.92,"),
    WireFrame("AD,C11=25.312,C12=31.207,C16=25.298,C17=25.326,C21=31.190,"),
    WireFrame("AD,C22=31.224,C32=0.034,C50=37.5,C51=12.02,C52=812.9,"),
    WireFrame("AD,S00=1100,S01=2.13,S11=0,S12=0,S13=1,"),
    WireFrame("AD,M01=25.30,M02=41.2,M05=31.21,M11=25.28,M12=41.5,"),
};

struct Rig {
  Rig() { link.OpenLink(); }
  orb::test::FakeSerialPort port;
  orb::LinkController link{port, {}};  // port settings are never loaded or stored here
  orb::TestClock clock{46371.5};
  orb::RegisterTransactions transactions{link, clock};
  orb::MeasurementStore store;
  orb::PollCycle cycle{link, transactions, store, clock};
};

void BM_PollTickWithReply(benchmark::State& state) {
  Rig rig;
  rig.cycle.MainTimerTimer();  // the first request, so that replies are handled from here on
  std::size_t next = 0;
  for (auto _ : state) {
    rig.port.Receive(kReplies[next]);
    rig.cycle.MainTimerTimer();
    next = next == 4 ? 0 : next + 1;
    rig.port.Written.clear();  // the fake port keeps what was written; keep memory flat
  }
  benchmark::DoNotOptimize(rig.store.LiveRecord);
  if (rig.store.LiveRecord.WbgtOutdoor != 27.35f) state.SkipWithError("the replies were not decoded");
}
BENCHMARK(BM_PollTickWithReply);

// The reply's receive and check alone, to tell it apart from the tick in the figure above.
void BM_ReceiveReplyOnly(benchmark::State& state) {
  Rig rig;
  rig.cycle.MainTimerTimer();
  std::size_t next = 0;
  for (auto _ : state) {
    rig.transactions.ReplyReceived = 0;  // as after a request, so that every reply is split
    rig.port.Receive(kReplies[next]);
    next = next == 4 ? 0 : next + 1;
  }
  benchmark::DoNotOptimize(rig.transactions.ReplyTable);
}
BENCHMARK(BM_ReceiveReplyOnly);

}  // namespace

BENCHMARK_MAIN();
