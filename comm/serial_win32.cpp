// Win32 back end of the serial line: a communications handle opened without
// sharing, the device control block, COMMTIMEOUTS and PurgeComm.
#include <windows.h>

#include <memory>
#include <string>

#include "morv_serial.h"
#include "morv_status.h"
#include "run_lock.h"
#include "serial_line.h"

namespace {

constexpr DWORD kQueueSize = 2048;
constexpr size_t kLongestPortName = 59;  // "\\.\" and the name fit 64 bytes

// A read returns at once with what is queued, or waits up to 100 ms for the
// first byte; a write may take 10 ms a byte and 100 ms more.
constexpr COMMTIMEOUTS kTimeouts = {MAXDWORD, MAXDWORD, kLineReadTimeoutMs, 10, 100};

constexpr uint32_t kRates[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400, 460800};

class Win32SerialLine final : public SerialLine {
 public:
  ~Win32SerialLine() override { Close(); }

  int32_t Open(const char* name) override {
    Close();
    if (std::string(name).size() > kLongestPortName) return SerialErrorStatus(ERROR_FILENAME_EXCED_RANGE);
    // Within a run that holds the port, its hold is the open: a port has
    // one opener at a time.
    HANDLE handle = reinterpret_cast<HANDLE>(DuplicateHeldPort(name));
    if (handle == INVALID_HANDLE_VALUE) {
      const std::string path = std::string("\\\\.\\") + name;
      handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    if (handle == INVALID_HANDLE_VALUE) return SerialErrorStatus(static_cast<int>(GetLastError()));
    handle_ = handle;
    SetupComm(handle_, kQueueSize, kQueueSize);  // a driver that keeps its own sizes is fine
    return 1;
  }

  int32_t Configure(uint32_t rate) override {
    if (handle_ == INVALID_HANDLE_VALUE) return SerialErrorStatus(ERROR_INVALID_HANDLE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(handle_, &dcb)) return SerialErrorStatus(static_cast<int>(GetLastError()));
    dcb.BaudRate = rate;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fAbortOnError = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle_, &dcb)) return SerialErrorStatus(static_cast<int>(GetLastError()));
    COMMTIMEOUTS timeouts = kTimeouts;
    if (!SetCommTimeouts(handle_, &timeouts)) return SerialErrorStatus(static_cast<int>(GetLastError()));
    // Some drivers (and pseudo-terminals under Wine) have no modem lines.
    EscapeCommFunction(handle_, SETDTR);
    DWORD errors = 0;
    ClearCommError(handle_, &errors, nullptr);
    PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return 1;
  }

  bool IsOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

  int Close() override {
    if (handle_ == INVALID_HANDLE_VALUE) return 0;
    EscapeCommFunction(handle_, CLRDTR);
    EscapeCommFunction(handle_, CLRRTS);  // the port may stay open under a run's hold
    const BOOL closed = CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
    return closed ? 0 : static_cast<int>(GetLastError());
  }

  int32_t Write(const void* bytes, uint32_t length) override {
    if (handle_ == INVALID_HANDLE_VALUE) return -ERROR_INVALID_HANDLE;
    const auto* from = static_cast<const char*>(bytes);
    uint32_t done = 0;
    while (done < length) {
      DWORD put = 0;
      if (!WriteFile(handle_, from + done, length - done, &put, nullptr)) return -static_cast<int32_t>(GetLastError());
      if (put == 0) return -ERROR_WRITE_FAULT;  // the write time-out passed with nothing taken
      done += put;
    }
    return static_cast<int32_t>(done);
  }

  int32_t Read(char* into, uint32_t max) override {
    if (handle_ == INVALID_HANDLE_VALUE) return -ERROR_INVALID_HANDLE;
    DWORD got = 0;
    if (max > 0 && !ReadFile(handle_, into, max, &got, nullptr)) return -static_cast<int32_t>(GetLastError());
    return static_cast<int32_t>(got);
  }

  int32_t SetRate(uint32_t rate) override {
    if (handle_ == INVALID_HANDLE_VALUE) return SerialErrorStatus(ERROR_INVALID_HANDLE);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    GetCommState(handle_, &dcb);
    dcb.BaudRate = rate;
    if (!SetCommState(handle_, &dcb)) return SerialErrorStatus(static_cast<int>(GetLastError()));
    return 1;
  }

  void Purge() override {
    if (handle_ != INVALID_HANDLE_VALUE) PurgeComm(handle_, PURGE_RXCLEAR);
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

}  // namespace

std::unique_ptr<SerialLine> MakePlatformLine() { return std::make_unique<Win32SerialLine>(); }

bool IsStandardRate(uint32_t rate) {
  for (uint32_t standard : kRates) {
    if (standard == rate) return true;
  }
  return false;
}

// The system errors callers act on keep their own numbers: a missing port is
// error 2, one that another program holds error 5 (Windows answers a second
// opener of a port with "access denied") or 32.
int32_t SerialErrorStatus(int error) {
  switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      return kPortMissing;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
      return kPortBusy;
    default:
      return SystemErrorStatus(error);
  }
}
