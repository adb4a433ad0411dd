#pragma once
// The real serial port, on QSerialPort. Received chunks and a lost device are reported on the
// thread that owns this object (the user-interface thread).
#include <QObject>
#include <QSerialPort>

#include "link/serial_port.h"

namespace orb {

class QtSerialPort final : public QObject, public SerialPort {
  Q_OBJECT

 public:
  // How long a write may wait for the device to take the bytes.
  static constexpr int kWriteTimeoutMs = 1000;

  explicit QtSerialPort(QObject* parent = nullptr);
  ~QtSerialPort() override;

  // settings.Port is a device name under /dev ("ttyUSB0"), a full path, or a COM name.
  bool Open(const PortSettings& settings) override;
  bool Close() override;
  bool Connected() const override;
  bool Write(std::string_view bytes) override;
  void SetReceiveHandler(ChunkHandler handler) override;
  void SetLostHandler(LostHandler handler) override;

  // The last error text of the port, for a diagnosis; the link itself shows no messages.
  QString ErrorText() const { return port_.errorString(); }
  std::string LastErrorText() const override { return port_.errorString().toStdString(); }

 private:
  void HandleReadyRead();
  void HandleError(QSerialPort::SerialPortError error);

  QSerialPort port_;
  ChunkHandler receive_;
  LostHandler lost_;
};

}  // namespace orb
