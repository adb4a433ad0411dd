// Receive assembly throughput: a stream of good reply frames fed through FrameAssembler::Feed in
// chunks of the sizes a serial driver hands over. The line itself carries 3,840 bytes a second
// at 38400 baud.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "link/frame_codec.h"

namespace {

// Replies as the sensor sends them (replies are not held to the request length limit).
std::string ReplyStream(int frames) {
  std::string stream;
  for (int i = 0; i < frames; ++i) {
    char payload[96];
    std::snprintf(payload, sizeof payload, "AD,M01=%.2f,M02=%.2f,M05=%.2f,M11=%.2f,M12=%.2f,", 25.30 + i * 0.01,
                  41.20 - i * 0.01, 30.10 + i * 0.02, 25.20 + i * 0.01, 41.00 - i * 0.02);
    const std::string marked = "<" + std::string(payload) + ">";
    char checksum[3];
    std::snprintf(checksum, sizeof checksum, "%02X", orb::FrameChecksum(marked));
    stream += marked + checksum + "\r\n";
  }
  return stream;
}

void BM_FeedReplies(benchmark::State& state) {
  const std::size_t chunk = static_cast<std::size_t>(state.range(0));
  const int kFrames = 64;
  const std::string stream = ReplyStream(kFrames);
  orb::FrameAssembler assembler;
  long long good = 0;
  long long bad = 0;
  const orb::FrameAssembler::CheckHandler onCheck = [&](bool ok) {
    (ok ? good : bad) += 1;
    benchmark::DoNotOptimize(assembler.RxBuffer.data());
  };
  for (auto _ : state) {
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
      assembler.Feed(std::string_view(stream).substr(at, chunk), onCheck);
    }
  }
  if (bad != 0 || good != static_cast<long long>(state.iterations()) * kFrames) {
    state.SkipWithError("the stream did not assemble into good frames only");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(stream.size()));
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(good), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FeedReplies)->Arg(1)->Arg(8)->Arg(64)->Arg(2048);

}  // namespace
