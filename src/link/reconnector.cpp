#include "link/reconnector.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "common/clock.h"
#include "common/inifile.h"
#include "link/link_controller.h"

namespace orb {

namespace {
constexpr double kSecondsPerDay = 86400.0;
}  // namespace

std::string Reconnector::PortName() const { return link_.Settings.Port; }

void Reconnector::Log(const std::string& line) const {
  if (link_.OnEventLog) link_.OnEventLog(line);
}

void Reconnector::BeginWaiting(const std::string& line) {
  waiting_ = true;
  delay_ = kFirstDelaySeconds;
  nextAttempt_ = clock_.Now() + delay_ / kSecondsPerDay;
  Log(line);
}

void Reconnector::Start() {
  wanted_ = true;
  waiting_ = false;
  if (AutoReconnect && !link_.Connected()) {
    BeginWaiting("接続できません (" + PortName() + "): " + link_.LastErrorText() + " — 再接続を待ちます");
  }
}

void Reconnector::Stop() {
  wanted_ = false;
  waiting_ = false;
  paused_ = false;
}

void Reconnector::Tick() {
  if (!wanted_ || !AutoReconnect) return;
  if (link_.SetupOpen) {
    paused_ = true;
    return;
  }
  if (paused_) {
    // The settings may have changed: try them now, and back off from the start again.
    paused_ = false;
    delay_ = kFirstDelaySeconds;
    nextAttempt_ = clock_.Now();
  }
  if (link_.Connected()) {
    if (waiting_) {
      waiting_ = false;
      Log("再接続しました (" + PortName() + ")");
    }
    return;
  }
  if (!waiting_) {
    BeginWaiting("接続が切れました (" + PortName() + "): " + link_.LastErrorText());
    return;
  }
  // Compared in whole milliseconds, so that day-count rounding cannot skip a due attempt.
  if (std::llround((nextAttempt_ - clock_.Now()) * kSecondsPerDay * 1000.0) > 0) return;
  if (link_.OpenLink()) {
    waiting_ = false;
    Log("再接続しました (" + PortName() + ")");
    return;
  }
  delay_ = std::min(delay_ * 2, kLongestDelaySeconds);
  nextAttempt_ = clock_.Now() + delay_ / kSecondsPerDay;
}

std::string Reconnector::StatusText() const { return waiting_ ? "再接続待ち " + PortName() : std::string(); }

void LoadLinkSwitch(const std::filesystem::path& path, bool& autoReconnect) {
  try {
    autoReconnect = IniFile(path).ReadBool("Link", "AutoReconnect", true);
  } catch (const std::exception&) {
    // An unreadable file leaves the switch as it was.
  }
}

void SaveLinkSwitch(const std::filesystem::path& path, bool autoReconnect) {
  try {
    IniFile(path).WriteBool("Link", "AutoReconnect", autoReconnect);
  } catch (const std::exception&) {
    // Written again at the next close and at exit.
  }
}

}  // namespace orb
