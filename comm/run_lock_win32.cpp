// Run locks on Windows: a lock file in the user's own data folder opened
// without sharing and deleted when its handle closes (also when the process
// dies), or the COM port itself held open: a port has one opener at a time,
// whoever it is, so no user can hold a port without using it.
#include <windows.h>

#include <cctype>
#include <mutex>
#include <vector>

#include "morv_serial.h"
#include "run_lock.h"
#include "wide_text.h"

namespace {

// The ports this process holds for its runs, by name in capitals (port
// names are case-blind: COM5 and com5 are one port).
struct HeldPort {
  std::string name;
  HANDLE handle;
};
std::mutex gHeldPortsMutex;
std::vector<HeldPort> gHeldPorts;

std::string PortKey(const char* name) {
  std::string key;
  for (const char* c = name; *c != '\0'; ++c) key += static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
  return key;
}

}  // namespace

int32_t RunLock::Take(const std::string& lockFile) {
  Release();
  const std::wstring path = WideText(lockFile);
  // Only a file is a lock file: a link or junction there is not followed.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return SystemErrorStatus(ERROR_CANT_ACCESS_FILE);
  }
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return SystemErrorStatus(ERROR_DIRECTORY);
  }
  HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    // A file another run has open, or one it is deleting at this moment.
    if (error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED) return kRunLockHeld;
    return SystemErrorStatus(static_cast<int>(error));
  }
  handle_ = reinterpret_cast<intptr_t>(handle);
  path_ = lockFile;
  return 1;
}

int32_t RunLock::TakePort(const char* name) {
  Release();
  if (name == nullptr || *name == '\0') return 0;
  const std::string path = std::string("\\\\.\\") + name;
  HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return 0;
    // Windows answers a second opener of a port with "access denied".
    if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) return kRunLockHeld;
    return SystemErrorStatus(static_cast<int>(error));
  }
  std::lock_guard<std::mutex> guard(gHeldPortsMutex);
  gHeldPorts.push_back({PortKey(name), handle});
  handle_ = reinterpret_cast<intptr_t>(handle);
  path_.clear();
  return 1;
}

void RunLock::Release() {
  if (handle_ == kNoLock) return;
  HANDLE handle = reinterpret_cast<HANDLE>(handle_);
  if (path_.empty()) {
    std::lock_guard<std::mutex> guard(gHeldPortsMutex);
    std::erase_if(gHeldPorts, [handle](const HeldPort& port) { return port.handle == handle; });
  }
  CloseHandle(handle);  // a lock file goes with its last handle
  handle_ = kNoLock;
  path_.clear();
}

std::string RunLockFailureText(int32_t status) {
  switch (SystemErrorNumber(status)) {
    case ERROR_CANT_ACCESS_FILE: return "a link stands there, and a lock never follows one";
    case ERROR_DIRECTORY: return "a folder stands there";
    case 0: return "error " + std::to_string(status);
    default: break;
  }
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                          FORMAT_MESSAGE_IGNORE_INSERTS,
                                      nullptr, static_cast<DWORD>(SystemErrorNumber(status)), 0,
                                      reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string words = length > 0 ? Utf8Text(text) : "error " + std::to_string(SystemErrorNumber(status));
  LocalFree(text);
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == '.')) words.pop_back();
  return words;
}

intptr_t DuplicateHeldPort(const char* name) {
  if (name == nullptr) return -1;
  const std::string key = PortKey(name);
  std::lock_guard<std::mutex> guard(gHeldPortsMutex);
  for (const HeldPort& port : gHeldPorts) {
    if (port.name != key) continue;
    HANDLE copy = INVALID_HANDLE_VALUE;
    if (!DuplicateHandle(GetCurrentProcess(), port.handle, GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
      return -1;
    }
    return reinterpret_cast<intptr_t>(copy);
  }
  return -1;
}
