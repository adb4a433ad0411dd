#pragma once
// Brings the link back by itself. From the start button until the stop button collection is
// wanted; a port that closes by itself (adapter unplugged, power blip) or cannot be opened at the
// start is opened again with the same settings, first after 1 s, then at doubling intervals up to
// 10 s, for as long as it takes. The loss is logged once with the system's reason, and so is the
// return; failed attempts are not. While the port set-up dialog is open the retries pause; the
// next try comes as soon as it closes, with the settings chosen in it.
#include <filesystem>
#include <functional>
#include <string>

namespace orb {

class Clock;
class LinkController;

class Reconnector {
 public:
  static constexpr double kFirstDelaySeconds = 1;
  static constexpr double kLongestDelaySeconds = 10;

  Reconnector(LinkController& link, const Clock& clock) : link_(link), clock_(clock) {}

  // Off: the old behaviour, a lost or unopenable port stays closed until the next start.
  bool AutoReconnect = true;

  // The start button, after it tried to open the port.
  void Start();
  // The stop button or an explicit disconnect: the retries end at once.
  void Stop();
  // Every poll tick: notices a loss, makes the attempt that is due, notices a return.
  void Tick();

  bool Wanted() const { return wanted_; }
  bool Waiting() const { return waiting_; }
  double DelaySeconds() const { return delay_; }
  // For the status bar: "再接続待ち" and the port while waiting, otherwise empty.
  std::string StatusText() const;

 private:
  void BeginWaiting(const std::string& line);
  void Log(const std::string& line) const;
  std::string PortName() const;

  LinkController& link_;
  const Clock& clock_;
  bool wanted_ = false;
  bool waiting_ = false;
  bool paused_ = false;
  double delay_ = kFirstDelaySeconds;
  double nextAttempt_ = 0;  // day count
};

// The switch in BaseSetpoint.ini, section "Link", key "AutoReconnect": on unless it says 0.
void LoadLinkSwitch(const std::filesystem::path& path, bool& autoReconnect);
void SaveLinkSwitch(const std::filesystem::path& path, bool autoReconnect);

}  // namespace orb
