// The window keeps its options in the registry on Windows (its QSettings
// store): on/off values as numbers or as text, the port as text.
#include <windows.h>

#include <string>

#include "options_store.h"
#include "stored_options.h"
#include "wide_text.h"

namespace {

constexpr wchar_t kKey[] = L"Software\\Morvane Devices, Inc\\MorvBSL";

// The value as text, whatever its registry type; none when absent.
std::optional<std::string> ValueText(HKEY key, const char* name) {
  const std::wstring wideName = WideText(name);
  DWORD type = 0;
  DWORD size = 0;
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
  if (type == REG_DWORD) {
    DWORD number = 0;
    size = sizeof number;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(&number), &size) !=
        ERROR_SUCCESS) {
      return std::nullopt;
    }
    return std::to_string(number);
  }
  if (type != REG_SZ && type != REG_EXPAND_SZ) return std::nullopt;
  std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
  size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(text.data()), &size) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  text.resize(wcslen(text.c_str()));
  return Utf8Text(text);
}

}  // namespace

StoredOptions ReadWindowOptions() {
  StoredOptions options;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return options;
  if (auto value = ValueText(key, kFindAllCommsOption)) options.findAllComms = StoredFlagIsOn(*value);
  if (auto value = ValueText(key, kVerboseLogOption)) options.verboseLog = StoredFlagIsOn(*value);
  options.commPort = ValueText(key, kCommPortOption);
  RegCloseKey(key);
  return options;
}
