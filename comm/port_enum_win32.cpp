// Port list on Windows: the present devices of the Ports class through the
// device-setup interface, named from their friendly names; the serial-port
// map of the registry when that interface lists nothing (as under Wine); and,
// when asked or needed, a probe of COM1 to COM16.
#include <windows.h>
// After windows.h:
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "morv_status.h"
#include "port_enum.h"
#include "port_names.h"
#include "wide_text.h"

namespace {

constexpr int kProbePorts = 16;
constexpr DWORD kPortNameBytes = 32;
constexpr DWORD kFriendlyNameChars = 65;
constexpr DWORD kInstanceIdBytes = 65;
constexpr DWORD kStoredFriendlyNameBytes = 64;

bool Listed(const PortEntry* rows, int32_t filled, int32_t number) {
  for (int32_t i = 0; i < filled; ++i) {
    if (rows[i].number == number) return true;
  }
  return false;
}

std::string RegistryString(HKEY key, const char* value, DWORD capacity) {
  std::string text(capacity + 1, '\0');
  DWORD type = 0;
  DWORD size = capacity;
  if (RegQueryValueExA(key, value, nullptr, &type, reinterpret_cast<BYTE*>(text.data()), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return {};
  }
  text.resize(std::strlen(text.c_str()));
  return text;
}

// The display name of one device of the Ports class, and for the maker's
// cable the friendly name other programs then show as well (a failure to
// store it is of no concern: it needs administrative rights today).
std::string DeviceDisplayName(HDEVINFO set, SP_DEVINFO_DATA* device, const std::string& name) {
  // Wide, so that a name in another language reaches the list as UTF-8.
  wchar_t friendly[kFriendlyNameChars + 1] = {};
  if (!SetupDiGetDeviceRegistryPropertyW(set, device, SPDRP_FRIENDLYNAME, nullptr, reinterpret_cast<BYTE*>(friendly),
                                         kFriendlyNameChars * sizeof(wchar_t), nullptr)) {
    return name + " Communications Port";
  }
  const std::string cut = CutFriendlyName(Utf8Text(friendly));
  if (cut.find("Morvane USB") != std::string::npos) {
    char instanceId[kInstanceIdBytes + 1] = {};
    MakerCableNames cable;
    if (SetupDiGetDeviceInstanceIdA(set, device, instanceId, kInstanceIdBytes, nullptr) &&
        MakerCableFromInstanceId(name, instanceId, &cable)) {
      std::string stored = cable.friendly.substr(0, kStoredFriendlyNameBytes - 1);
      SetupDiSetDeviceRegistryPropertyA(set, device, SPDRP_FRIENDLYNAME, reinterpret_cast<const BYTE*>(stored.c_str()),
                                        static_cast<DWORD>(stored.size() + 1));
      return cable.display;
    }
  }
  return name + " " + cut;
}

// Returns the number of ports the device-setup interface reported.
int32_t EnumerateDeviceSetup(PortEntry* rows, int32_t capacity, int32_t* filled) {
  GUID classes[1];
  DWORD classCount = 0;
  if (!SetupDiClassGuidsFromNameA("Ports", classes, 1, &classCount) || classCount == 0) return 0;
  HDEVINFO set = SetupDiGetClassDevsA(&classes[0], nullptr, nullptr, DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return 0;
  int32_t found = 0;
  SP_DEVINFO_DATA device{};
  device.cbSize = sizeof device;
  for (DWORD index = 0; *filled < capacity && SetupDiEnumDeviceInfo(set, index, &device); ++index) {
    HKEY key = SetupDiOpenDevRegKey(set, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) continue;
    std::string name = RegistryString(key, "PortName", kPortNameBytes);
    RegCloseKey(key);
    int32_t number = 0;
    if (!ComPortNumber(name, &number)) continue;
    name.resize(std::min(name.size(), kPortEntryNameCapacity));
    SetPortRow(&rows[*filled], name, DeviceDisplayName(set, &device, name));
    rows[*filled].number = number;
    ++*filled;
    ++found;
  }
  SetupDiDestroyDeviceInfoList(set);
  return found;
}

// The serial-port map that the drivers keep in the registry: each value is a
// port name. Ports found here have no friendly name.
int32_t EnumerateSerialMap(PortEntry* rows, int32_t capacity, int32_t* filled) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return 0;
  }
  int32_t found = 0;
  for (DWORD index = 0; *filled < capacity; ++index) {
    char valueName[256];
    DWORD valueNameSize = sizeof valueName;
    char data[kPortNameBytes + 1] = {};
    DWORD dataSize = kPortNameBytes;
    DWORD type = 0;
    const LONG status = RegEnumValueA(key, index, valueName, &valueNameSize, nullptr, &type,
                                      reinterpret_cast<BYTE*>(data), &dataSize);
    if (status == ERROR_NO_MORE_ITEMS) break;
    int32_t number = 0;
    if (status != ERROR_SUCCESS || type != REG_SZ || !ComPortNumber(data, &number) ||
        Listed(rows, *filled, number)) {
      continue;
    }
    SetPortRow(&rows[*filled], data, std::string(data) + " Communications Port");
    rows[*filled].number = number;
    ++*filled;
    ++found;
  }
  RegCloseKey(key);
  // The map is in no particular order; the list shows COM2 before COM10.
  std::sort(rows + *filled - found, rows + *filled,
            [](const PortEntry& a, const PortEntry& b) { return a.number < b.number; });
  return found;
}

// A port that opens, or that refuses only because it is busy, exists.
bool ProbePort(int number) {
  char path[32];
  std::snprintf(path, sizeof path, "\\\\.\\COM%d", number);
  HANDLE handle = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle != INVALID_HANDLE_VALUE) {
    CloseHandle(handle);
    return true;
  }
  const DWORD error = GetLastError();
  return error == ERROR_ACCESS_DENIED || error == ERROR_GEN_FAILURE || error == ERROR_SHARING_VIOLATION ||
         error == ERROR_SEM_TIMEOUT;
}

}  // namespace

const char* const kProbedPortNames = "COM1 to COM16";

int32_t CommPortEnum(PortEntry* rows, int32_t* count, bool forceProbe) {
  if (rows == nullptr || count == nullptr) return kMissingArgument;
  if (*count <= 0) return kOutOfRange;
  const int32_t capacity = std::min(*count, kPortListCapacity);
  std::memset(rows, 0, sizeof(PortEntry) * static_cast<size_t>(*count));

  int32_t filled = 0;
  int32_t result = EnumerateDeviceSetup(rows, capacity, &filled);
  if (filled == 0) {
    if (EnumerateSerialMap(rows, capacity, &filled) == 0) forceProbe = true;
    result = 1;
  }
  if (forceProbe) {
    for (int n = 1; n <= kProbePorts && filled < capacity; ++n) {
      if (Listed(rows, filled, n) || !ProbePort(n)) continue;
      const std::string name = "COM" + std::to_string(n);
      SetPortRow(&rows[filled], name, name + " Communications Port");
      ++filled;
      result = 1;
    }
  }
  RelabelRadioModems(rows, filled);
  *count = filled;
  return result;
}
