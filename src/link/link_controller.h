#pragma once
// The one owner of the serial port: opens and closes it, frames and writes requests, assembles
// and checks replies, and tells one subscriber of each good frame. Logs of both directions go to
// listeners (the communication console) while their switches are on.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "link/frame_codec.h"
#include "link/serial_port.h"

namespace orb {

// The sensor's write-key register; its value is never shown.
inline constexpr const char* kWriteKeyCode = "P99";
inline constexpr const char* kMaskedWriteKey = "****";

// A logged frame or payload with the write key hidden: with key "1234", "P99=1234" becomes
// "P99=****", and the checksum of such a frame becomes "**", since it would give the key's digit
// sum away. Other values of the key register (the reset to 0, a wrong echo) are shown, so that a
// failed write says what came back. With no key known every value of the register is hidden.
std::string MaskWriteKey(std::string_view text, std::string_view key = {});
// Whether a value of the key register gives the key away: it holds the key's digits, or is the
// key's number written another way ("01234", "1234.0"). Every value does while no key is known.
bool RevealsWriteKey(std::string_view value, std::string_view key);

class LinkController {
 public:
  using FrameHandler = std::function<void(LinkController& sender)>;
  using LogHandler = std::function<void(const std::string& line)>;

  // programFolder is where Port<tag>.ini lives.
  LinkController(SerialPort& port, std::filesystem::path programFolder);
  ~LinkController();
  LinkController(const LinkController&) = delete;
  LinkController& operator=(const LinkController&) = delete;

  bool OpenLink();
  bool CloseLink();
  // Frames the payload and writes it while LinkOpen; a failed write closes the link.
  void SendFrame(std::string_view payload);
  // The serial port's own connected state, which every caller outside sending asks.
  bool Connected() const { return port_.Connected(); }

  // One slot: a new assignment replaces the old one.
  FrameHandler OnFrame;
  // The marked text of the frame being handled (valid during OnFrame).
  const std::string& RxBuffer() const { return assembler_.RxBuffer; }
  const FrameAssembler& Assembler() const { return assembler_; }

  // The serial port's receive event: runs the assembly over one chunk. Errors end the chunk.
  void ReceiveChunk(std::string_view chunk);

  bool LinkOpen = false;

  // The configured write key, hidden wherever a frame is logged (empty until a write has read it).
  std::string WriteKey;

  // The port set-up dialog is open: nothing reopens the port until it closes, so that a retry
  // never opens the port with the settings being changed.
  bool SetupOpen = false;

  // Log switches (the console's check boxes) and where log lines go.
  bool SendLogEnabled = false;
  bool ReceiveLogEnabled = false;
  LogHandler OnSendLog;
  LogHandler OnReceiveLog;

  // Events of the link for people (lost, back again), logged whatever the log switches say.
  LogHandler OnEventLog;
  // The system's words for the port's last failure.
  std::string LastErrorText() const { return port_.LastErrorText(); }

  // Activity for the console's lamps: each frame handed to the port, each chunk received.
  std::function<void()> OnSendActivity;
  std::function<void()> OnReceiveActivity;

  // Port settings and their file, Port<Tag>.ini beside the program.
  int Tag = 0;
  PortSettings Settings;
  std::filesystem::path PortSettingsPath() const;
  // Reads every key with the current setting as default; a missing file changes nothing.
  // Throws std::runtime_error("Failed to load settings") when the file cannot be read.
  void LoadPortSettings();
  // Throws std::runtime_error("Failed to store settings") when the file cannot be written.
  void StorePortSettings();

 private:
  void OnCheck(bool good);

  SerialPort& port_;
  std::filesystem::path programFolder_;
  FrameAssembler assembler_;
};

}  // namespace orb
