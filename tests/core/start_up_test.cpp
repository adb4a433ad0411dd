// The start-up that a program without windows shares with the windows: what BaseSetpoint.ini
// and Port0.ini say reaches the core before collection starts.
#include "core/start_up.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

#include "common/clock.h"
#include "core/program_core.h"
#include "support/fake_prompts.h"
#include "support/fake_serial_port.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

struct StartCase {
  const char* Name;
  std::optional<std::string> BaseSetpoint;  // nothing: no file
  std::optional<std::string> PortFile;
  bool SecRec;
  bool AutoReconnect;
  std::string Port;
};

class StartUpTest : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartUpTest, TheSavedSwitchesAndPortReachTheCore) {
  const StartCase& c = GetParam();
  test::TempFolder folder;
  if (c.BaseSetpoint) folder.Write("BaseSetpoint.ini", *c.BaseSetpoint);
  if (c.PortFile) folder.Write("Port0.ini", *c.PortFile);
  test::FakeSerialPort port;
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 0, 0, 0}));
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
  // What a previous run could have left in the core's switches: the opposite of what is saved.
  core.Records.SecRec = !c.SecRec;
  core.Reconnect.AutoReconnect = !c.AutoReconnect;
  core.Cycle.PollEnabled = 0;
  core.MaintenanceMode = true;
  core.Measurements.LiveRecord.Measuring = 1;

  PrepareProgramCore(core);

  EXPECT_EQ(core.Records.SecRec, c.SecRec);
  EXPECT_EQ(core.Reconnect.AutoReconnect, c.AutoReconnect);
  EXPECT_EQ(core.Link.Settings.Port, c.Port);
  EXPECT_EQ(core.Cycle.PollEnabled, 1);
  EXPECT_FALSE(core.MaintenanceMode);
  EXPECT_EQ(core.Measurements.LiveRecord.Measuring, 0) << "nothing is shown as measured before a reply";
  EXPECT_FALSE(port.Connected()) << "start-up reads settings only; collection opens the port";
}

INSTANTIATE_TEST_SUITE_P(
    Files, StartUpTest,
    ::testing::Values(
        StartCase{"NoFiles", std::nullopt, std::nullopt, false, true, "COM7"},
        StartCase{"BothSwitchesTurned", "[Record]\r\nSecRec=1\r\n[Link]\r\nAutoReconnect=0\r\n",
                  "[ComPortM]\r\nPort=ttyUSB3\r\n", true, false, "ttyUSB3"},
        StartCase{"HexadecimalSecRecAndOtherSections",
                  "[Report]\r\nStation=gym\r\n[Record]\r\nSecRec=0x1\r\n[Link]\r\nAutoReconnect=1\r\n",
                  "[ComPortM]\r\nPort=/dev/serial/by-id/usb-x\r\nBaudRate=38400\r\n", true, true,
                  "/dev/serial/by-id/usb-x"},
        StartCase{"SwitchesOff", "[Record]\r\nSecRec=0\r\n", "[ComPortM]\r\nPort=ttyACM0\r\n", false, true,
                  "ttyACM0"}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.Name); });

// A broker named in the settings: a build with an MQTT client publishes; one without (the Windows
// cross build) says once why it does not, and collects and records all the same.
TEST(PublishingAtStartUp, ABuildWithoutAnMqttClientSaysSoInsteadOfQueueing) {
  test::TempFolder folder;
  folder.Write("BaseSetpoint.ini", "[Publish]\r\nHost=127.0.0.1\r\nStation=roof\r\n");
  test::FakeSerialPort port;
  TestClock clock(EncodeDateTime({2026, 7, 1, 9, 0, 0, 0}));
  test::FakePrompts prompts;
  ProgramCore core(port, clock, prompts, folder.Path());
#ifdef ORB_NO_MQTT_CLIENT
  EXPECT_EQ(core.Publishing, nullptr);
  EXPECT_EQ(core.PublishStatusText(), "MQTT 送信停止: この版は MQTT 送信なしで作られています");
  EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Publish")) << "nothing queued for a client that does not exist";
#else
  EXPECT_NE(core.Publishing, nullptr);
  EXPECT_EQ(core.PublishStatusText().find("MQTT 送信停止"), std::string::npos) << core.PublishStatusText();
#endif
}

}  // namespace
}  // namespace orb
