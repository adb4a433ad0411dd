// A headless station that publishes: its broker lines go to stderr, each journal event both to
// stderr and to the broker with the line of its journal file, and a SIGTERM ends it with the
// "offline" status said to the broker, within 2 s. A real Mosquitto broker on a free loopback port.
#include <gtest/gtest.h>

#include <regex>
#include <signal.h>

#include <chrono>
#include <fstream>
#include <string>

#include "headless_process.h"
#include "monitor/day_journal.h"
#include "publish/payload_decode.h"
#include "support/mosquitto_broker.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using namespace std::chrono_literals;

TEST(HeadlessPublishTest, AStationStoppedBySigtermSaysOfflineToTheBroker) {
  test::TempFolder root;
  test::MosquittoBroker broker(root.Path() / "broker");
  test::TestSubscriber subscriber(broker.Port(), "orb/#");
  test::SimProcess sim(ORB_SIM_PATH, {"--link", (root.Path() / "tty").string(), "--fixed", "M01=21.50"});
  const auto folder = root.Path() / "gym";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "Port0.ini", std::ios::binary) << "[ComPortM]\r\nPort=" << (root.Path() / "tty").string()
                                                        << "\r\n";
  std::ofstream(folder / "BaseSetpoint.ini", std::ios::binary)
      << "[Publish]\r\nHost=127.0.0.1\r\nPort=" << broker.Port() << "\r\nStation=gym\r\n";
  test::HeadlessMonitor monitor({"--data-dir", folder.string()}, root.Path() / "stderr.txt", "2026-07-01 12:00:00");

  const auto lastStatus = [&] {
    const auto status = subscriber.On("orb/gym/status");
    return status.empty() ? std::string() : status.back().Payload;
  };
  ASSERT_TRUE(test::WaitFor([&] { return lastStatus().find("\"collecting\"") != std::string::npos; }, 15s))
      << lastStatus() << "\n" << monitor.Stderr() << broker.Log();
  EXPECT_NE(monitor.Stderr().find("publishing to 127.0.0.1:" + std::to_string(broker.Port()) + " as orb/gym"),
            std::string::npos)
      << monitor.Stderr();
  // The publisher's own lines reach stderr as the console's do.
  EXPECT_TRUE(test::WaitFor([&] { return monitor.Stderr().find("MQTT ブローカーに接続しました") != std::string::npos; },
                            5s))
      << monitor.Stderr();
  // The journal: the start and the collection, each printed (the program's listener) and published
  // (the core's own), the published line the one in the station's journal file.
  std::vector<JournalMessage> published;
  ASSERT_TRUE(test::WaitFor(
      [&] {
        published.clear();
        for (const test::ReceivedMessage& m : subscriber.On("orb/gym/journal")) {
          if (std::optional<JournalMessage> j = DecodeJournalPayload(m.Payload)) published.push_back(*j);
        }
        return published.size() >= 2;
      },
      10s))
      << subscriber.On("orb/gym/journal").size() << "\n" << monitor.Stderr();
  const JournalContents file = ReadJournal(folder / "Record" / "EV_20260701.CSV");
  ASSERT_GE(file.Events.size(), published.size());
  EXPECT_EQ(published[0].Event.Kind, journal_kind::kProgramStart);
  EXPECT_EQ(published[1].Event.Kind, journal_kind::kCollectionStart);
  for (std::size_t i = 0; i < published.size(); ++i) {
    EXPECT_EQ(published[i].Line, JournalLine(file.Events[i])) << i;
    EXPECT_NE(monitor.Stderr().find("journal " + published[i].Event.Kind + ": " + published[i].Event.Text),
              std::string::npos)
        << published[i].Line << "\n" << monitor.Stderr();
  }

  monitor.Signal(SIGTERM);
  EXPECT_EQ(test::Outcome(monitor.WaitStatus(2s)), "exit 0") << monitor.Stderr();
  EXPECT_TRUE(test::WaitFor([&] { return lastStatus() == R"({"state":"offline"})"; }, 5s)) << lastStatus();
  // Said by the station as it went, not by the broker for a station that vanished: the last will
  // carries the same words, but only a station that closes properly says goodbye.
  // The client id is "orb" and sixteen hex digits from the computer and the data folder.
  const std::regex said(R"(Client orb[0-9a-f]{16} disconnected\.)");
  EXPECT_TRUE(test::WaitFor([&] { return std::regex_search(broker.Log(), said); }, 5s)) << broker.Log();
  EXPECT_FALSE(std::regex_search(broker.Log(), std::regex(R"(Client orb[0-9a-f]{16} closed its connection)")))
      << broker.Log();
}

}  // namespace
}  // namespace orb
