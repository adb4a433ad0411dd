#pragma once
// The one seam between the link and a real serial device; tests hand in a fake.
#include <functional>
#include <string>
#include <string_view>

namespace orb {

enum class BaudRate {
  Custom, br110, br300, br600, br1200, br2400, br4800, br9600, br14400, br19200, br38400,
  br56000, br57600, br115200, br128000, br256000
};
enum class StopBits { One, OnePointFive, Two };
enum class DataBits { Five, Six, Seven, Eight };
enum class Parity { None, Odd, Even, Mark, Space };
enum class FlowControl { None, Hardware, Software, Custom };

struct PortSettings {
  // A device name under /dev ("ttyUSB0"), a full path, or on Windows a COM name.
  std::string Port = "COM7";
  BaudRate Baud = BaudRate::br38400;
  int CustomBaudRate = 9600;  // used when Baud is Custom
  DataBits Data = DataBits::Eight;
  StopBits Stop = StopBits::One;
  Parity ParityMode = Parity::None;
  FlowControl Flow = FlowControl::None;
  bool operator==(const PortSettings&) const = default;
};

// The bit rate the settings select, in bits per second.
int BitsPerSecond(const PortSettings& settings);

class SerialPort {
 public:
  using ChunkHandler = std::function<void(std::string_view chunk)>;
  using LostHandler = std::function<void()>;

  virtual ~SerialPort() = default;

  // Opens with these settings; false on any failure. Opening an open port does nothing.
  virtual bool Open(const PortSettings& settings) = 0;
  // False when closing failed. Closing a closed port does nothing and succeeds.
  virtual bool Close() = 0;
  virtual bool Connected() const = 0;
  // Writes all bytes and waits for the port to take them; false on failure.
  virtual bool Write(std::string_view bytes) = 0;
  // Each received chunk, on the user-interface thread, in order.
  virtual void SetReceiveHandler(ChunkHandler handler) = 0;
  // The device went away (unplugged adapter, far end hung up).
  virtual void SetLostHandler(LostHandler handler) = 0;
  // The system's words for the last failure (open, write, lost device), for people to read.
  virtual std::string LastErrorText() const { return {}; }
};

}  // namespace orb
