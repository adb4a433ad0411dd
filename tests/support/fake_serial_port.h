#pragma once
// A scriptable in-memory serial port: feed received bytes, capture what was written, refuse to
// open, fail writes, or report the device lost.
#include <string>
#include <string_view>
#include <vector>

#include "link/serial_port.h"

namespace orb::test {

class FakeSerialPort final : public SerialPort {
 public:
  bool Open(const PortSettings& settings) override {
    ++OpenCalls;
    if (connected_) return true;
    if (RefuseOpen) return false;
    OpenedWith = settings;
    connected_ = true;
    return true;
  }
  bool Close() override {
    ++CloseCalls;
    connected_ = false;
    return true;
  }
  bool Connected() const override { return connected_; }
  bool Write(std::string_view bytes) override {
    if (FailWrites || !connected_) return false;
    Written.emplace_back(bytes);
    return true;
  }
  void SetReceiveHandler(ChunkHandler handler) override { receive_ = std::move(handler); }
  void SetLostHandler(LostHandler handler) override { lost_ = std::move(handler); }

  // Delivers bytes as the device would.
  void Receive(std::string_view chunk) {
    if (receive_) receive_(chunk);
  }
  // The device goes away.
  void Lose() {
    if (lost_) lost_();
  }

  std::string LastErrorText() const override { return ErrorText; }

  bool RefuseOpen = false;
  std::string ErrorText = "No such file or directory";
  bool FailWrites = false;
  int OpenCalls = 0;
  int CloseCalls = 0;
  PortSettings OpenedWith;
  std::vector<std::string> Written;

 private:
  bool connected_ = false;
  ChunkHandler receive_;
  LostHandler lost_;
};

}  // namespace orb::test
