#pragma once
// The serial port on Windows, on the plain Win32 calls. QSerialPort waits for received bytes with
// an overlapped WaitCommEvent whose completion it takes from an I/O completion port; Wine's serial
// emulation never posts that completion (nor does its wait work on a line without modem signals),
// so QSerialPort reads nothing there. This port reads without overlapped waits instead: it polls
// a non-blocking ReadFile on a short timer, which every serial driver supports the same way.
// Received chunks and a lost device are reported on the thread that owns this object (the
// user-interface thread), in order.
#include <QObject>
#include <QTimer>
#include <string>

#include "link/serial_port.h"

namespace orb {

class WinSerialPort final : public QObject, public SerialPort {
  Q_OBJECT

 public:
  // How often the line is read: short against the 200 ms request period, so that a reply is
  // handed on within a few milliseconds of its arrival.
  static constexpr int kPollIntervalMs = 10;
  // How long a write may wait for the device to take the bytes.
  static constexpr int kWriteTimeoutMs = 1000;

  explicit WinSerialPort(QObject* parent = nullptr);
  ~WinSerialPort() override;

  // settings.Port is a COM name ("COM7"), or a device path ("\\.\COM12").
  bool Open(const PortSettings& settings) override;
  bool Close() override;
  bool Connected() const override;
  bool Write(std::string_view bytes) override;
  void SetReceiveHandler(ChunkHandler handler) override;
  void SetLostHandler(LostHandler handler) override;
  std::string LastErrorText() const override { return errorText_; }

  // The device path a port name opens ("COM7" -> "\\.\COM7").
  static std::wstring DevicePath(const std::string& port);

 private:
  void Poll();
  // Closes the handle after the device went away and tells the lost handler.
  void Lose(unsigned long error);
  void SetError(unsigned long error);

  void* handle_;  // a Win32 HANDLE; INVALID_HANDLE_VALUE while closed
  QTimer poll_;
  ChunkHandler receive_;
  LostHandler lost_;
  std::string errorText_;
};

}  // namespace orb
