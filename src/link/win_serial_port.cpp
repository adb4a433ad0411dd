#include "link/win_serial_port.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <utility>

namespace orb {
namespace {

HANDLE Native(void* handle) { return static_cast<HANDLE>(handle); }

std::wstring Widen(const std::string& text) {
  if (text.empty()) return {};
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), text.data(), size, nullptr, nullptr);
  return text;
}

// The system's message for an error code, worded as Qt words it (the Qt serial port's texts come
// from the same call): no line break at the end, and a stand-in for codes without a message.
std::string SystemErrorText(DWORD error) {
  wchar_t* buffer = nullptr;
  FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                 nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0,
                 nullptr);
  std::wstring message = buffer ? buffer : L"";
  if (buffer) LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r')) message.pop_back();
  if (message.empty()) {
    char text[32];
    std::snprintf(text, sizeof text, "Unknown error 0x%08lx.", static_cast<unsigned long>(error));
    return text;
  }
  return Narrow(message);
}

BYTE ToDcb(DataBits data) {
  switch (data) {
    case DataBits::Five: return 5;
    case DataBits::Six: return 6;
    case DataBits::Seven: return 7;
    case DataBits::Eight: break;
  }
  return 8;
}

BYTE ToDcb(StopBits stop) {
  switch (stop) {
    case StopBits::OnePointFive: return ONE5STOPBITS;
    case StopBits::Two: return TWOSTOPBITS;
    case StopBits::One: break;
  }
  return ONESTOPBIT;
}

BYTE ToDcb(Parity parity) {
  switch (parity) {
    case Parity::Odd: return ODDPARITY;
    case Parity::Even: return EVENPARITY;
    case Parity::Mark: return MARKPARITY;
    case Parity::Space: return SPACEPARITY;
    case Parity::None: break;
  }
  return NOPARITY;
}

void SetLine(DCB& dcb, const PortSettings& settings) {
  dcb.BaudRate = static_cast<DWORD>(BitsPerSecond(settings));
  dcb.ByteSize = ToDcb(settings.Data);
  dcb.StopBits = ToDcb(settings.Stop);
  dcb.Parity = ToDcb(settings.ParityMode);
  dcb.fParity = settings.ParityMode != Parity::None;
  dcb.fBinary = TRUE;
  // Bytes as they come: no replacement of bad characters, no dropped NULs (the receive side drops
  // those itself), and a line error does not stall the port until someone clears it.
  dcb.fErrorChar = FALSE;
  dcb.fNull = FALSE;
  dcb.fAbortOnError = FALSE;
  // DTR and RTS are held off, as the Qt port holds them; RTS goes to the driver for hardware flow.
  const bool hardware = settings.Flow == FlowControl::Hardware;
  const bool software = settings.Flow == FlowControl::Software;
  dcb.fDtrControl = DTR_CONTROL_DISABLE;
  dcb.fDsrSensitivity = FALSE;
  dcb.fOutxDsrFlow = FALSE;
  dcb.fOutxCtsFlow = hardware;
  dcb.fRtsControl = hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_DISABLE;
  // A custom line setup has no counterpart here: it runs without flow control.
  dcb.fOutX = software;
  dcb.fInX = software;
  dcb.XonChar = 0x11;
  dcb.XoffChar = 0x13;
}

}  // namespace

WinSerialPort::WinSerialPort(QObject* parent) : QObject(parent), handle_(INVALID_HANDLE_VALUE) {
  poll_.setTimerType(Qt::PreciseTimer);
  poll_.setInterval(kPollIntervalMs);
  connect(&poll_, &QTimer::timeout, this, &WinSerialPort::Poll);
}

WinSerialPort::~WinSerialPort() {
  // No callbacks into a controller that may already be gone.
  receive_ = nullptr;
  lost_ = nullptr;
  Close();
}

std::wstring WinSerialPort::DevicePath(const std::string& port) {
  // COM10 and above open only by their device path; the short names open either way.
  if (port.rfind("\\\\.\\", 0) == 0 || port.rfind("//./", 0) == 0) return Widen(port);
  return L"\\\\.\\" + Widen(port);
}

bool WinSerialPort::Open(const PortSettings& settings) {
  if (Connected()) return true;
  const HANDLE handle = CreateFileW(DevicePath(settings.Port).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    SetError(GetLastError());
    return false;
  }
  DCB dcb{};
  dcb.DCBlength = sizeof dcb;
  // A read returns at once with what has arrived, so the poll never blocks the user interface;
  // a write may take as long as the Qt port lets it.
  COMMTIMEOUTS timeouts{};
  timeouts.ReadIntervalTimeout = MAXDWORD;
  timeouts.WriteTotalTimeoutConstant = kWriteTimeoutMs;
  bool ok = GetCommState(handle, &dcb);
  if (ok) {
    SetLine(dcb, settings);
    ok = SetCommState(handle, &dcb) && SetCommTimeouts(handle, &timeouts);
  }
  if (!ok) {
    SetError(GetLastError());
    CloseHandle(handle);
    return false;
  }
  handle_ = handle;
  errorText_.clear();
  poll_.start();
  return true;
}

bool WinSerialPort::Close() {
  if (!Connected()) return true;
  poll_.stop();
  const HANDLE handle = Native(handle_);
  handle_ = INVALID_HANDLE_VALUE;
  if (CloseHandle(handle)) return true;
  SetError(GetLastError());
  return false;
}

bool WinSerialPort::Connected() const { return handle_ != INVALID_HANDLE_VALUE; }

bool WinSerialPort::Write(std::string_view bytes) {
  if (!Connected()) return false;
  const HANDLE handle = Native(handle_);
  while (!bytes.empty()) {
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), MAXDWORD));
    DWORD written = 0;
    if (!WriteFile(handle, bytes.data(), size, &written, nullptr)) {
      SetError(GetLastError());
      return false;
    }
    if (written == 0) {  // the write timeout ran out with nothing taken
      SetError(ERROR_TIMEOUT);
      return false;
    }
    bytes.remove_prefix(written);
  }
  // The bytes have left the driver's buffer once this returns.
  if (!FlushFileBuffers(handle)) {
    SetError(GetLastError());
    return false;
  }
  return true;
}

void WinSerialPort::SetReceiveHandler(ChunkHandler handler) { receive_ = std::move(handler); }

void WinSerialPort::SetLostHandler(LostHandler handler) { lost_ = std::move(handler); }

void WinSerialPort::Poll() {
  if (!Connected()) return;
  const HANDLE handle = Native(handle_);
  std::string chunk;
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(handle, buffer, sizeof buffer, &got, nullptr)) {
      Lose(GetLastError());
      return;
    }
    chunk.append(buffer, got);
    if (got < sizeof buffer) break;
  }
  // NUL characters are line noise to this protocol and were always discarded on input.
  chunk.erase(std::remove(chunk.begin(), chunk.end(), '\0'), chunk.end());
  if (!chunk.empty() && receive_) {
    receive_(chunk);
    // The handler may have closed the port, or closed and opened it again.
    if (handle_ != handle) return;
  }
  // A read of a vanished device may just return nothing (Wine reads a hung-up line as empty);
  // asking for the line status fails then, as it does for an unplugged adapter on Windows.
  DWORD errors = 0;
  COMSTAT status{};
  if (!ClearCommError(handle, &errors, &status)) Lose(GetLastError());
}

void WinSerialPort::Lose(unsigned long error) {
  SetError(error);
  poll_.stop();
  CloseHandle(Native(handle_));
  handle_ = INVALID_HANDLE_VALUE;
  if (lost_) lost_();
}

void WinSerialPort::SetError(unsigned long error) { errorText_ = SystemErrorText(error); }

}  // namespace orb
