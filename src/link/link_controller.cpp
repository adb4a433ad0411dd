/*
 * Ties the serial port to the frame assembly and to the listeners. A request is framed, written
 * and then logged; received chunks go through the assembler, and each check leads to OnCheck,
 * which logs the text and passes good frames to OnFrame. LinkOpen gates sending and is kept apart
 * from the port's own connected state. Logged frames pass through MaskWriteKey first.
 */
#include "link/link_controller.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>

#include "common/numtext.h"
#include "link/port_settings.h"

namespace orb {

LinkController::LinkController(SerialPort& port, std::filesystem::path programFolder)
    : port_(port), programFolder_(std::move(programFolder)) {
  port_.SetReceiveHandler([this](std::string_view chunk) { ReceiveChunk(chunk); });
  // A device that went away is closed here, so Connected turns false and the poll stops.
  port_.SetLostHandler([this] { CloseLink(); });
}

LinkController::~LinkController() {
  // The port holds handlers that point to this object; they have to go before it does.
  port_.SetReceiveHandler(nullptr);
  port_.SetLostHandler(nullptr);
}

bool LinkController::OpenLink() {
  if (port_.Connected()) {
    // Open is not called here, so changed Settings do not reach a port that is already connected.
    LinkOpen = true;
    return true;
  }
  if (!port_.Open(Settings)) return false;
  LinkOpen = true;
  return true;
}

bool RevealsWriteKey(std::string_view value, std::string_view key) {
  if (key.empty() || value.find(key) != std::string_view::npos) return true;
  const std::optional<double> number = ParseNumber(value);
  const std::optional<double> keyNumber = ParseNumber(key);
  // Both sides must parse, so a text that is no number never matches here.
  return number && keyNumber && *number == *keyNumber;
}

std::string MaskWriteKey(std::string_view text, std::string_view key) {
  const std::string marker = std::string(kWriteKeyCode) + "=";
  std::string out;
  bool masked = false;
  std::size_t at = 0;
  for (std::size_t found; (found = text.find(marker, at)) != std::string_view::npos;) {
    const std::size_t valueStart = found + marker.size();
    out.append(text.substr(at, valueStart - at));
    at = valueStart;
    // Only a whole code, at the start of a field.
    if (found != 0 && text[found - 1] != ',' && text[found - 1] != '<') continue;
    // A value at the very end has no terminator; min turns npos into the end of the text.
    const std::size_t valueEnd = std::min(text.find_first_of(",>\r\n", valueStart), text.size());
    if (!RevealsWriteKey(text.substr(valueStart, valueEnd - valueStart), key)) continue;
    out += kMaskedWriteKey;
    masked = true;
    at = valueEnd;
  }
  out.append(text.substr(at));
  if (masked) {
    const std::size_t close = out.rfind('>');
    if (close != std::string::npos) {
      for (std::size_t i = close + 1; i < out.size() && i <= close + 2; ++i) {
        if (std::isxdigit(static_cast<unsigned char>(out[i]))) out[i] = '*';
      }
    }
  }
  return out;
}

bool LinkController::CloseLink() {
  // Cleared before the port is asked, so SendFrame stops even when closing fails.
  LinkOpen = false;
  if (!port_.Connected()) return true;
  return port_.Close();
}

void LinkController::SendFrame(std::string_view payload) {
  const std::optional<std::string> frame = BuildFrame(payload);
  if (!frame) return;
  if (!LinkOpen) return;
  if (OnSendActivity) OnSendActivity();
  if (!port_.Write(*frame)) CloseLink();
  // Runs after a failed write too; the cut takes CR LF off the line.
  if (SendLogEnabled && OnSendLog) OnSendLog(MaskWriteKey(frame->substr(0, frame->size() - 2), WriteKey));
}

void LinkController::ReceiveChunk(std::string_view chunk) {
  if (OnReceiveActivity) OnReceiveActivity();
  try {
    assembler_.Feed(chunk, [this](bool good) { OnCheck(good); });
  } catch (...) {
    // A receive error ends the chunk silently; the assembly state stays as it was.
  }
}

void LinkController::OnCheck(bool good) {
  if (good) {
    // Logged before OnFrame, so a request sent from inside the handler appears after the reply.
    if (ReceiveLogEnabled && OnReceiveLog) OnReceiveLog(MaskWriteKey(assembler_.RxBuffer, WriteKey));
    if (OnFrame) OnFrame(*this);
  } else if (ReceiveLogEnabled && OnReceiveLog) {
    OnReceiveLog("SumCheck Error! : " + MaskWriteKey(assembler_.RxBuffer, WriteKey));
  }
}

std::filesystem::path LinkController::PortSettingsPath() const {
  return PortSettingsFile(programFolder_, Tag);
}

void LinkController::LoadPortSettings() { Settings = LoadPortSettingsFile(PortSettingsPath(), Settings); }

void LinkController::StorePortSettings() { StorePortSettingsFile(PortSettingsPath(), Settings); }

}  // namespace orb
