// Run locks on Windows: a lock file opened without sharing, deleted when its
// handle closes (also when the process dies).
#include <windows.h>

#include <cctype>
#include <cstdlib>

#include "morv_serial.h"
#include "run_lock.h"
#include "wide_text.h"

int32_t RunLock::Take(const std::string& lockFile) {
  Release();
  HANDLE handle = CreateFileW(WideText(lockFile).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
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

void RunLock::Release() {
  if (handle_ == kNoLock) return;
  CloseHandle(reinterpret_cast<HANDLE>(handle_));  // the file goes with its last handle
  handle_ = kNoLock;
}

std::string PortLockFile(const char* name) {
  if (name == nullptr || *name == '\0') return {};
  // Port names are case-blind on Windows: COM5 and com5 are one port.
  std::string port;
  for (const char* c = name; *c != '\0'; ++c) {
    const unsigned char letter = static_cast<unsigned char>(*c);
    if (std::isalnum(letter) == 0) return {};
    port += static_cast<char>(std::toupper(letter));
  }
  // A folder every user shares, so a run of another user is seen too.
  const wchar_t* shared = _wgetenv(L"ProgramData");
  if (shared == nullptr) shared = _wgetenv(L"TEMP");
  if (shared == nullptr) return {};
  return Utf8Text(shared) + "\\morvbsl-" + port + ".lock";
}
