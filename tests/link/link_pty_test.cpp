// The real serial port on a pseudo-terminal: the slave is the program's port, the master end
// plays the sensor.
#include <gtest/gtest.h>
#include <termios.h>

#include <QCoreApplication>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "link/frame_codec.h"
#include "link/link_controller.h"
#include "link/qt_serial_port.h"
#include "link/stable_port_names.h"
#include "port_settings_print.h"
#include "qt_app.h"
#include "support/pty_pair.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

using namespace std::chrono_literals;

class LinkPtyTest : public testing::Test {
 protected:
  static void SetUpTestSuite() { test::QtApp<QCoreApplication>(); }

  void SetUp() override {
    link.Settings.Port = pty.SlavePath();
    link.ReceiveLogEnabled = true;
    link.OnReceiveLog = [this](const std::string& line) { receiveLog.push_back(line); };
    link.OnFrame = [this](LinkController& sender) { frames.push_back(sender.RxBuffer()); };
  }

  test::PtyPair pty;
  QtSerialPort port;
  LinkController link{port, "."};
  std::vector<std::string> receiveLog;
  std::vector<std::string> frames;
};

TEST_F(LinkPtyTest, OpensByFullPathThoughTheLineHasNoModemSignals) {
  ASSERT_TRUE(link.OpenLink()) << port.ErrorText().toStdString();
  EXPECT_TRUE(link.LinkOpen);
  EXPECT_TRUE(link.Connected());
  EXPECT_TRUE(link.CloseLink());
  EXPECT_FALSE(link.Connected());
}

TEST_F(LinkPtyTest, OpensByDeviceNameUnderDev) {
  const std::string prefix = "/dev/";
  ASSERT_EQ(pty.SlavePath().rfind(prefix, 0), 0u);
  link.Settings.Port = pty.SlavePath().substr(prefix.size());  // e.g. "pts/3", as one writes "ttyUSB0"
  ASSERT_TRUE(link.OpenLink()) << port.ErrorText().toStdString();
  link.SendFrame("abc");
  EXPECT_EQ(pty.ReadFromProgram(9, 5s), "<abc>60\r\n");
}

TEST_F(LinkPtyTest, OpensAByIdNameAsItIs) {
  // A by-id folder of our own whose one link leads to the line, as the system's lead to adapters.
  test::TempFolder folder;
  const std::filesystem::path byId = folder.Path() / "serial" / "by-id";
  std::filesystem::create_directories(byId);
  std::filesystem::create_symlink(pty.SlavePath(), byId / "usb-Acme_Serial_1234-if00-port0");
  const std::vector<StablePortName> names = ListStablePortNames(byId);
  ASSERT_EQ(names.size(), 1u);
  EXPECT_EQ(names[0].Device, std::filesystem::path(pty.SlavePath()).filename().string());

  link.Settings.Port = names[0].Path;
  ASSERT_TRUE(link.OpenLink()) << port.ErrorText().toStdString();
  link.SendFrame("abc");
  EXPECT_EQ(pty.ReadFromProgram(9, 5s), "<abc>60\r\n");
  EXPECT_EQ(link.Settings.Port, (byId / "usb-Acme_Serial_1234-if00-port0").string());
}

TEST_F(LinkPtyTest, OpenFailsForAMissingDevice) {
  link.Settings.Port = "/dev/orb-no-such-device";
  EXPECT_FALSE(link.OpenLink());
  EXPECT_FALSE(link.LinkOpen);
  EXPECT_FALSE(link.Connected());
}

TEST_F(LinkPtyTest, SentFrameArrivesAtTheDevice) {
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("RD,M01,M02,M05,M11,M12,");
  link.SendFrame("RD,M13,M14,M15,M16,M17,");
  const std::string expected = *BuildFrame("RD,M01,M02,M05,M11,M12,") + *BuildFrame("RD,M13,M14,M15,M16,M17,");
  EXPECT_EQ(pty.ReadFromProgram(expected.size(), 5s), expected);
  EXPECT_TRUE(link.LinkOpen);
}

TEST_F(LinkPtyTest, GoodReplyRaisesOnFrameOnceAndBadOneDoesNot) {
  ASSERT_TRUE(link.OpenLink());
  const std::string good = *BuildFrame("AD,M01=25.30,M02=41.20,");
  std::string bad = good;
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';  // spoil the low checksum digit
  pty.WriteToProgram(good);
  pty.WriteToProgram(bad);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return receiveLog.size() >= 2; }));
  EXPECT_EQ(frames, std::vector<std::string>{"<AD,M01=25.30,M02=41.20,>"});
  EXPECT_EQ(receiveLog, (std::vector<std::string>{"<AD,M01=25.30,M02=41.20,>",
                                                  "SumCheck Error! : <AD,M01=25.30,M02=41.20,>"}));
}

TEST_F(LinkPtyTest, NulBytesAreDiscardedOnInput) {
  ASSERT_TRUE(link.OpenLink());
  pty.WriteToProgram(std::string("<a\0bc>\0" "60\r\n", 10));
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !receiveLog.empty(); }));
  EXPECT_EQ(frames, std::vector<std::string>{"<abc>"});
}

TEST_F(LinkPtyTest, HangUpAtTheFarEndClosesTheLink) {
  ASSERT_TRUE(link.OpenLink());
  pty.ReleaseSlave();
  pty.CloseMaster();
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !link.Connected(); }));
  EXPECT_FALSE(link.LinkOpen);
  // The link can be opened again once a device is there.
  test::PtyPair next;
  link.Settings.Port = next.SlavePath();
  ASSERT_TRUE(link.OpenLink());
  link.SendFrame("abc");
  EXPECT_EQ(next.ReadFromProgram(9, 5s), "<abc>60\r\n");
}

TEST_F(LinkPtyTest, WriteToAHungUpLineClosesTheLink) {
  ASSERT_TRUE(link.OpenLink());
  pty.ReleaseSlave();
  pty.CloseMaster();
  link.SendFrame("abc");  // before any event told the port of the hang-up
  EXPECT_FALSE(link.LinkOpen);
  ASSERT_TRUE(test::ProcessEventsUntil([&] { return !link.Connected(); }));
}

// What of the line settings a pseudo-terminal shows: the driver forces 8 data bits and clears
// the parity-enable bit, so data bits and Even against None cannot be told apart here; speed,
// stop bits, flow control and the odd/stick parity bits can.
struct LineCase {
  const char* Name;
  PortSettings Settings;
  speed_t Speed;
  tcflag_t SetFlags;    // c_cflag bits that must be set
  tcflag_t ClearFlags;  // c_cflag bits that must be clear
  tcflag_t InputFlags;  // c_iflag bits that must be set
};

PortSettings Line(BaudRate baud, DataBits data, Parity parity, StopBits stop, FlowControl flow) {
  PortSettings s;
  s.Baud = baud;
  s.Data = data;
  s.ParityMode = parity;
  s.Stop = stop;
  s.Flow = flow;
  return s;
}

class LinkPtyLineTest : public LinkPtyTest, public testing::WithParamInterface<LineCase> {};

TEST_P(LinkPtyLineTest, SettingsReachTheLine) {
  const LineCase& c = GetParam();
  link.Settings = c.Settings;
  link.Settings.Port = pty.SlavePath();
  ASSERT_TRUE(link.OpenLink()) << port.ErrorText().toStdString();
  termios t{};
  // On the master end this reads the line settings of the slave.
  ASSERT_EQ(tcgetattr(pty.MasterFd(), &t), 0);
  EXPECT_EQ(cfgetospeed(&t), c.Speed);
  EXPECT_EQ(t.c_cflag & c.SetFlags, c.SetFlags);
  EXPECT_EQ(t.c_cflag & c.ClearFlags, 0u);
  EXPECT_EQ(t.c_iflag & c.InputFlags, c.InputFlags);
  EXPECT_EQ(t.c_iflag & (c.InputFlags ^ (IXON | IXOFF)), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, LinkPtyLineTest,
    testing::Values(
        LineCase{"Design", PortSettings{}, B38400, 0, CSTOPB | CRTSCTS | PARODD | CMSPAR, 0},
        LineCase{"SevenEvenTwo", Line(BaudRate::br9600, DataBits::Seven, Parity::Even, StopBits::Two, FlowControl::None),
                 B9600, CSTOPB, PARODD | CMSPAR | CRTSCTS, 0},
        LineCase{"OddHardware",
                 Line(BaudRate::br115200, DataBits::Eight, Parity::Odd, StopBits::One, FlowControl::Hardware), B115200,
                 PARODD | CRTSCTS, CSTOPB | CMSPAR, 0},
        LineCase{"MarkSoftware",
                 Line(BaudRate::br57600, DataBits::Six, Parity::Mark, StopBits::One, FlowControl::Software), B57600,
                 CMSPAR | PARODD, CRTSCTS | CSTOPB, IXON | IXOFF},
        LineCase{"SpaceFiveCustomFlow",
                 Line(BaudRate::br1200, DataBits::Five, Parity::Space, StopBits::One, FlowControl::Custom), B1200,
                 CMSPAR, PARODD | CRTSCTS | CSTOPB, 0}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.Name); });

TEST_F(LinkPtyTest, CustomRateOpens) {
  link.Settings.Baud = BaudRate::Custom;
  link.Settings.CustomBaudRate = 31250;
  ASSERT_TRUE(link.OpenLink()) << port.ErrorText().toStdString();
  link.SendFrame("abc");
  EXPECT_EQ(pty.ReadFromProgram(9, 5s), "<abc>60\r\n");
}

}  // namespace
}  // namespace orb
