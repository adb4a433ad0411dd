// The setpoint write through the real serial stack: the program core and the communication
// console against the simulated sensor on a pseudo-terminal, once with the sensor's key and once
// with a wrong one. The key never shows in a log, and polling comes back by itself.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <functional>

#include "core/program_core.h"
#include "common/clock.h"
#include "common/inifile.h"
#include "windows/comctrl.h"
#include "link/qt_serial_port.h"
#include "support/fake_prompts.h"
#include "support/sim_process.h"
#include "support/temp_folder.h"

namespace orb {
namespace {

// Pumps Qt events until the condition holds or the deadline passes. The result is a fresh call of
// done, so a condition met in the last pass still counts as success, and done has to be cheap and
// repeatable.
bool RunUntil(const std::function<bool()>& done, int deadlineMs) {
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < deadlineMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Members are destroyed in reverse order, so the console goes before the core and the core before
// the port, clock and prompts it was built with. The log callback captures this, so a rig has to
// stay at its address.
struct WriteRig {
  WriteRig(const std::string& sensorKey, const std::string& configuredKey)
      : sim(ORB_SIM_PATH, {"--write-key", sensorKey, "--fixed", "M01=21.50"}) {
    // Both ini files are written before the core is built on this folder, so port and key are
    // there whenever it reads them.
    IniFile(folder.Path() / "Port0.ini").WriteString("ComPortM", "Port", sim.TtyPath());
    IniFile(folder.Path() / "BaseSetpoint.ini").WriteString("Sensor", "WriteKey", configuredKey);
    core = std::make_unique<ProgramCore>(port, clock, prompts, folder.Path());
    console = std::make_unique<TCommCtrlForm>(core->Link, prompts);
    console->CBSendLog->setChecked(true);
    console->CBReciveLog->setChecked(true);
    core->Writer.AddLog = [this](const std::string& line) { writeLog.push_back(line); };
    core->ConnectPort();
    core->Cycle.PollEnabled = 1;
  }

  // The write window's timer, by hand: each tick waits for the reply its send asked for, so
  // that a slow machine cannot turn into a missing reply.
  void RunWrite() {
    ASSERT_TRUE(core->Writer.Start());
    // Sixty ticks bound a run that does not stop by itself. With up to 2 s of waiting after a
    // tick, the loop ends after about two minutes at worst.
    for (int tick = 0; tick < 60 && core->Writer.TimerRunning(); ++tick) {
      core->Writer.Tick();
      // The result is ignored on purpose: when no reply comes, the next tick still runs and the
      // writer deals with the silence.
      RunUntil([&] { return core->Transactions.ReplyReceived == 1; }, 2000);
    }
    ASSERT_FALSE(core->Writer.TimerRunning());
  }

  std::vector<std::string> ConsoleLines() const {
    std::vector<std::string> lines;
    // Sent lines come first, then received ones, so the order is not the order in time.
    for (QPlainTextEdit* log : {console->MSend, console->MRecive}) {
      for (const QString& line : log->toPlainText().split('\n')) lines.push_back(line.toStdString());
    }
    return lines;
  }

  test::SimProcess sim;
  test::TempFolder folder;
  QtSerialPort port;
  SystemClock clock;
  test::FakePrompts prompts;
  std::unique_ptr<ProgramCore> core;
  std::unique_ptr<TCommCtrlForm> console;
  std::vector<std::string> writeLog;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& line : lines) {
    if (line.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(WriteIntegrationTest, TheSensorTakesTheSetpointsWithItsKeyAndRefusesThemWithAnother) {
  {
    // Same key on both sides. The inner blocks destroy this rig, simulator included, before the
    // second one starts.
    WriteRig rig("7391", "7391");
    ASSERT_TRUE(rig.port.Connected()) << rig.port.ErrorText().toStdString();
    rig.core->Setpoints.ORB_Coef = 2.75f;
    rig.core->Setpoints.ChipStdV = 500;
    rig.RunWrite();
    const std::vector<std::string> expected = {
        "【書込み開始】",     "Group-1 ： 書込み", "Group-1 ： 書込み成功！", "Group-2 ： 書込み",
        "Group-2 ： 書込み成功！", "Group-3 ： 書込み", "Group-3 ： 書込み成功！", "Finish ： 書込み",
        "Finish ： 書込み成功！",  "●●書込み完了しました！●●"};
    EXPECT_EQ(rig.writeLog, expected);
    EXPECT_EQ(rig.core->Cycle.PollEnabled, 1);

    // Polling resumes by itself.
    for (int tick = 0; tick < 12; ++tick) {
      rig.core->Cycle.MainTimerTimer();
      RunUntil([&] { return rig.core->Transactions.ReplyReceived == 1; }, 2000);
    }
    EXPECT_EQ(rig.core->Measurements.LiveRecord.AirTemp, 21.5f);
    // Checked before the searches for the key below, which would also pass on an empty log.
    EXPECT_TRUE(Contains(rig.ConsoleLines(), "P99=****")) << "the key's frames were logged, masked";
    for (const std::string& line : rig.ConsoleLines()) EXPECT_EQ(line.find("7391"), std::string::npos) << line;
    for (const std::string& line : rig.writeLog) EXPECT_EQ(line.find("7391"), std::string::npos) << line;
  }
  {
    WriteRig rig("7391", "1111");
    ASSERT_TRUE(rig.port.Connected());
    rig.core->Setpoints.ORB_Coef = 2.75f;
    rig.RunWrite();
    // The line names E01 with 2.750, which is ORB_Coef as set above, written with three decimals.
    EXPECT_TRUE(Contains(rig.writeLog, "Data Missmatch! : E01:2.750 ? ")) << ::testing::PrintToString(rig.writeLog);
    EXPECT_EQ(rig.writeLog.back(), "書込み停止しました！");
    EXPECT_EQ(rig.core->Cycle.PollEnabled, 0) << "a stopped run leaves polling off until the window closes";
    rig.core->Writer.Closed();
    EXPECT_EQ(rig.core->Cycle.PollEnabled, 1);
    // Cleared so that the 21.5 expected below can come only from a reply polled after Closed().
    rig.core->Measurements.LiveRecord.AirTemp = 0;
    for (int tick = 0; tick < 12; ++tick) {
      rig.core->Cycle.MainTimerTimer();
      RunUntil([&] { return rig.core->Transactions.ReplyReceived == 1; }, 2000);
    }
    EXPECT_EQ(rig.core->Measurements.LiveRecord.AirTemp, 21.5f) << "polling resumed after the window closed";
    // Neither key may show here: 1111 is the configured one, 7391 the sensor's own.
    for (const std::string& line : rig.ConsoleLines()) {
      EXPECT_EQ(line.find("1111"), std::string::npos) << line;
      EXPECT_EQ(line.find("7391"), std::string::npos) << line;
    }
    for (const std::string& line : rig.writeLog) EXPECT_EQ(line.find("1111"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace orb
