// The Windows serial port. Cases that need a device at the far end run when the environment names
// a COM port that leads to the simulated sensor (under Wine: HKLM\Software\Wine\Ports, a value
// COMn holding orb-sim's terminal), and skip themselves otherwise:
//   ORB_TEST_COM_PORT            orb-sim answers there
//   ORB_TEST_COM_PORT_HANGS_UP   orb-sim --hangup-after S runs there, S within a minute of the start
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QString>
#include <QtGlobal>
#include <string>
#include <vector>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "link/win_serial_port.h"
#include "qt_app.h"

namespace orb {
namespace {

std::string PortFromEnvironment(const char* name) { return qEnvironmentVariable(name).toStdString(); }

class WinSerialPortTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::QtApp<QCoreApplication>(); }

  WinSerialPort port;
};

struct PathCase {
  const char* Port;
  const wchar_t* Path;
};

class WinSerialPortPathTest : public testing::TestWithParam<PathCase> {};

TEST_P(WinSerialPortPathTest, PortNameOpensByItsDevicePath) {
  EXPECT_EQ(WinSerialPort::DevicePath(GetParam().Port), GetParam().Path);
}

INSTANTIATE_TEST_SUITE_P(Names, WinSerialPortPathTest,
                         testing::Values(PathCase{"COM7", L"\\\\.\\COM7"}, PathCase{"COM12", L"\\\\.\\COM12"},
                                         PathCase{"\\\\.\\COM3", L"\\\\.\\COM3"},
                                         PathCase{"//./COM4", L"//./COM4"}));

TEST_F(WinSerialPortTest, OpenFailsForAMissingPortWithTheSystemsWords) {
  PortSettings settings;
  settings.Port = "COM231";
  EXPECT_FALSE(port.Open(settings));
  EXPECT_FALSE(port.Connected());
  // The same words as the Qt port gives for it (both ask the system).
  EXPECT_EQ(port.LastErrorText(), qt_error_string(ERROR_FILE_NOT_FOUND).toStdString());
  EXPECT_FALSE(port.Write("abc"));
  EXPECT_TRUE(port.Close());
}

class WinSerialPortSensorTest : public WinSerialPortTest {
 protected:
  void SetUp() override {
    const std::string name = PortFromEnvironment("ORB_TEST_COM_PORT");
    if (name.empty()) GTEST_SKIP() << "ORB_TEST_COM_PORT names no port with the simulated sensor";
    link.Settings.Port = name;
    link.OnFrame = [this](LinkController& sender) { frames.push_back(sender.RxBuffer()); };
  }

  LinkController link{port, "."};
  std::vector<std::string> frames;
};

TEST_F(WinSerialPortSensorTest, ReplyToARequestReachesTheLink) {
  ASSERT_TRUE(link.OpenLink()) << port.LastErrorText();
  EXPECT_TRUE(link.Connected());
  link.SendFrame("RD,M01,");
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !frames.empty(); })) << port.LastErrorText();
  ASSERT_EQ(frames.size(), 1u);
  // Only a frame whose checksum held reaches OnFrame: the bytes came through whole.
  EXPECT_EQ(frames[0].rfind("<AD,M01=", 0), 0u) << frames[0];
  EXPECT_TRUE(link.CloseLink());
  EXPECT_FALSE(link.Connected());
}

TEST_F(WinSerialPortSensorTest, RepliesArriveWholeAndInOrder) {
  ASSERT_TRUE(link.OpenLink()) << port.LastErrorText();
  const std::vector<std::string> codes = {"M01", "M02", "M05", "M11", "M12", "M13"};
  // All requests go out before the first reply is read, so replies meet in the driver's buffer
  // and come out of one read or several, split anywhere.
  for (const std::string& code : codes) link.SendFrame("RD," + code + ",");
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return frames.size() >= codes.size(); }))
      << frames.size() << " of " << codes.size();
  ASSERT_EQ(frames.size(), codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    EXPECT_EQ(frames[i].rfind("<AD," + codes[i] + "=", 0), 0u) << i << ": " << frames[i];
  }
}

TEST_F(WinSerialPortSensorTest, PortIsFreeAgainOnceClosed) {
  // (Windows opens a COM port for one handle at a time; Wine does not hold a second open off, so
  // that is not asked here.)
  ASSERT_TRUE(link.OpenLink()) << port.LastErrorText();
  // Opening an open port does nothing.
  EXPECT_TRUE(port.Open(link.Settings));
  ASSERT_TRUE(link.CloseLink());
  WinSerialPort other;
  ASSERT_TRUE(other.Open(link.Settings)) << other.LastErrorText();
  ASSERT_TRUE(other.Close());
  ASSERT_TRUE(link.OpenLink()) << port.LastErrorText();
  link.SendFrame("RD,M02,");
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !frames.empty(); }));
  EXPECT_EQ(frames[0].rfind("<AD,M02=", 0), 0u) << frames[0];
}

TEST_F(WinSerialPortTest, HangUpAtTheFarEndIsReportedAsLostOnce) {
  const std::string name = PortFromEnvironment("ORB_TEST_COM_PORT_HANGS_UP");
  if (name.empty()) GTEST_SKIP() << "ORB_TEST_COM_PORT_HANGS_UP names no port whose far end hangs up";
  int lost = 0;
  port.SetLostHandler([&] { ++lost; });
  PortSettings settings;
  settings.Port = name;
  ASSERT_TRUE(port.Open(settings)) << port.LastErrorText();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return lost > 0; }, 60000));
  EXPECT_FALSE(port.Connected());
  EXPECT_FALSE(port.LastErrorText().empty());
  EXPECT_FALSE(port.Write("abc"));
  // Told once: the closed port polls no more.
  test::ProcessEventsUntil([] { return false; }, 200);
  EXPECT_EQ(lost, 1);
  EXPECT_TRUE(port.Close());
}

}  // namespace
}  // namespace orb
