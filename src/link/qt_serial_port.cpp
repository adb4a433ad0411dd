#include "link/qt_serial_port.h"

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <utility>

namespace orb {
namespace {

QSerialPort::DataBits ToQt(DataBits data) {
  switch (data) {
    case DataBits::Five: return QSerialPort::Data5;
    case DataBits::Six: return QSerialPort::Data6;
    case DataBits::Seven: return QSerialPort::Data7;
    case DataBits::Eight: break;
  }
  return QSerialPort::Data8;
}

QSerialPort::StopBits ToQt(StopBits stop) {
  switch (stop) {
    case StopBits::OnePointFive: return QSerialPort::OneAndHalfStop;
    case StopBits::Two: return QSerialPort::TwoStop;
    case StopBits::One: break;
  }
  return QSerialPort::OneStop;
}

QSerialPort::Parity ToQt(Parity parity) {
  switch (parity) {
    case Parity::Odd: return QSerialPort::OddParity;
    case Parity::Even: return QSerialPort::EvenParity;
    case Parity::Mark: return QSerialPort::MarkParity;
    case Parity::Space: return QSerialPort::SpaceParity;
    case Parity::None: break;
  }
  return QSerialPort::NoParity;
}

QSerialPort::FlowControl ToQt(FlowControl flow) {
  switch (flow) {
    case FlowControl::Hardware: return QSerialPort::HardwareControl;
    case FlowControl::Software: return QSerialPort::SoftwareControl;
    // A custom line setup has no counterpart here: run without flow control.
    case FlowControl::Custom:
    case FlowControl::None: break;
  }
  return QSerialPort::NoFlowControl;
}

}  // namespace

QtSerialPort::QtSerialPort(QObject* parent) : QObject(parent) {
  connect(&port_, &QSerialPort::readyRead, this, &QtSerialPort::HandleReadyRead);
  connect(&port_, &QSerialPort::errorOccurred, this, &QtSerialPort::HandleError);
}

QtSerialPort::~QtSerialPort() {
  // No callbacks into a controller that may already be gone.
  receive_ = nullptr;
  lost_ = nullptr;
  port_.close();
}

bool QtSerialPort::Open(const PortSettings& settings) {
  if (port_.isOpen()) return true;
  // QSerialPort takes both a bare device name (looked up under /dev) and a full path.
  port_.setPortName(QString::fromStdString(settings.Port));
  if (!port_.setBaudRate(BitsPerSecond(settings)) || !port_.setDataBits(ToQt(settings.Data)) ||
      !port_.setStopBits(ToQt(settings.Stop)) || !port_.setParity(ToQt(settings.ParityMode)) ||
      !port_.setFlowControl(ToQt(settings.Flow))) {
    return false;
  }
  if (!port_.open(QIODevice::ReadWrite)) return false;
  // RTS and DTR are held off. Lines without modem signals (pseudo-terminals, some adapters)
  // refuse the request; that is no reason to give up the port.
  if (settings.Flow != FlowControl::Hardware) port_.setRequestToSend(false);
  port_.setDataTerminalReady(false);
  port_.clearError();
  return true;
}

bool QtSerialPort::Close() {
  if (!port_.isOpen()) return true;
  port_.close();
  const bool ok = port_.error() == QSerialPort::NoError;
  port_.clearError();
  return ok;
}

bool QtSerialPort::Connected() const { return port_.isOpen(); }

bool QtSerialPort::Write(std::string_view bytes) {
  if (!port_.isOpen()) return false;
  const qint64 size = static_cast<qint64>(bytes.size());
  if (port_.write(bytes.data(), size) != size) return false;
  while (port_.isOpen() && port_.bytesToWrite() > 0) {
    if (!port_.waitForBytesWritten(kWriteTimeoutMs)) return false;
  }
  return port_.isOpen();
}

void QtSerialPort::SetReceiveHandler(ChunkHandler handler) { receive_ = std::move(handler); }

void QtSerialPort::SetLostHandler(LostHandler handler) { lost_ = std::move(handler); }

void QtSerialPort::HandleReadyRead() {
  QByteArray chunk = port_.readAll();
  // NUL characters are line noise to this protocol and were always discarded on input.
  chunk.removeIf([](char c) { return c == '\0'; });
  if (chunk.isEmpty() || !receive_) return;
  receive_(std::string_view(chunk.constData(), static_cast<std::size_t>(chunk.size())));
}

void QtSerialPort::HandleError(QSerialPort::SerialPortError error) {
  if (!port_.isOpen()) return;
  // An unplugged adapter reports a resource error; a hung-up line (a pseudo-terminal whose far
  // end closed) reads end-of-file, reported as a read error, and would be reported again on every
  // pass of the event loop. Either way the device is gone.
  if (error != QSerialPort::ResourceError && error != QSerialPort::ReadError) return;
  port_.close();
  port_.clearError();
  if (lost_) lost_();
}

}  // namespace orb
