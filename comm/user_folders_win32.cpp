// Win32 back end of the user's folders: the roaming application-data folder,
// and the options store as a registry key of the current user, whose values
// the window stores as numbers or text.
#include <windows.h>
// After windows.h:
#include <shlobj.h>

#include <cstring>
#include <filesystem>
#include <optional>

#include "user_folders.h"
#include "wide_text.h"

namespace {

// The value as text, whatever its registry type; none when absent.
std::optional<std::string> ValueText(HKEY key, const std::string& name) {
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

const char* const kUserDataFolderHint = "%APPDATA%";

std::string UserDataFolder() {
  wchar_t folder[MAX_PATH] = {};
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, SHGFP_TYPE_CURRENT, folder))) {
    return Utf8Text(folder);
  }
  std::error_code error;
  return Utf8Text(std::filesystem::current_path(error).wstring());
}

std::string DefaultUserDataFolderOf(const std::string&) { return {}; }

std::map<std::string, std::string> ReadOptionsStore(const std::vector<std::string>& names) {
  std::map<std::string, std::string> values;
  const std::wstring path =
      WideText(std::string("Software\\") + kOptionsStoreOrganization + "\\" + kOptionsStoreApplication);
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return values;
  for (const std::string& name : names) {
    if (auto text = ValueText(key, name)) values[name] = *text;
  }
  RegCloseKey(key);
  return values;
}
