/*
 * Turns the raw names that the platform enumerators find into rows of the port list. ComPortNumber
 * admits only COM names, and CutFriendlyName strips the port suffix from a device's friendly name.
 * MakerCableFromInstanceId builds both names for the maker's cable, and SetPortRow writes a row
 * within its fixed capacities. RelabelRadioModems runs over the filled rows afterwards, so it sees
 * display names as SetPortRow already cut them.
 */
#include "port_names.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr const char* kMakerCableProduct = "PID_8414";
constexpr const char* kMakerCableSerial = "MORVANE_LNK";
constexpr const char* kMakerCableName = "Morvane LNK";
constexpr const char* kRadioModemName = "Morvane USB Rx9";

int32_t TrailingNumber(const std::string& name) {
  size_t digits = name.size();
  while (digits > 0 && std::isdigit(static_cast<unsigned char>(name[digits - 1])) != 0) --digits;
  // A name without trailing digits, or with more than six of them, gives 0, and the six-digit
  // limit keeps strtol's result within int32_t. For example, "COM12" gives 12 and "LPT" gives 0.
  if (digits == name.size() || name.size() - digits > 6) return 0;
  return static_cast<int32_t>(std::strtol(name.c_str() + digits, nullptr, 10));
}

// text cut to at most capacity bytes, never inside a UTF-8 character (a
// friendly name in another language than English carries accents).
std::string CutUtf8(const std::string& text, size_t capacity) {
  if (text.size() <= capacity) return text;
  size_t end = capacity;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

}  // namespace

bool ComPortNumber(const std::string& portName, int32_t* number) {
  if (portName.size() <= 3 || portName.compare(0, 3, "COM") != 0 ||
      std::isdigit(static_cast<unsigned char>(portName[3])) == 0) {
    return false;
  }
  *number = static_cast<int32_t>(std::strtol(portName.c_str() + 3, nullptr, 10));
  return true;
}

std::string CutFriendlyName(const std::string& friendly) {
  size_t com = friendly.find("(COM");
  if (com == std::string::npos) return friendly;
  // The blank before "(COM" goes too. A friendly name that starts with "(COM" gives an empty
  // string.
  if (com > 0 && friendly[com - 1] == ' ') --com;
  return friendly.substr(0, com);
}

bool MakerCableFromInstanceId(const std::string& portName, const std::string& instanceId, MakerCableNames* names) {
  const size_t product = instanceId.find(kMakerCableProduct);
  if (product == std::string::npos) return false;
  const size_t slash = instanceId.find('\\', product);
  // The serial has to follow the backslash after the product id; a "MORVANE_LNK" before it does
  // not count.
  if (slash == std::string::npos || instanceId.find(kMakerCableSerial, slash) == std::string::npos) return false;
  const size_t bracket = instanceId.find('[', slash);
  // With port "COM3" and no '[' after the backslash, display is "COM3 Morvane LNK" and friendly is
  // "Morvane LNK (COM3)". Otherwise, everything from the '[' to the end of the id is inserted
  // after the cable's name.
  if (bracket == std::string::npos) {
    names->display = portName + " " + kMakerCableName;
    names->friendly = std::string(kMakerCableName) + " (" + portName + ")";
  } else {
    const std::string part = instanceId.substr(bracket);
    names->display = portName + " " + kMakerCableName + " " + part;
    names->friendly = std::string(kMakerCableName) + " " + part + " (" + portName + ")";
  }
  return true;
}

void RelabelRadioModems(PortEntry* rows, int32_t filled) {
  for (int32_t i = 0; i < filled; ++i) {
    if (std::strstr(rows[i].displayName, "MaxStream PKG-U") != nullptr ||
        std::strstr(rows[i].displayName, "Digi PKG-U") != nullptr) {
      const std::string relabelled = std::string(rows[i].name) + " " + kRadioModemName;
      std::snprintf(rows[i].displayName, sizeof rows[i].displayName, "%s", relabelled.c_str());
    }
  }
}

void SetPortRow(PortEntry* row, const std::string& name, const std::string& display) {
  std::snprintf(row->name, sizeof row->name, "%s", name.c_str());
  std::snprintf(row->displayName, sizeof row->displayName, "%s", CutUtf8(display, kPortEntryDisplayCapacity).c_str());
  // The number comes from the name's trailing digits. The Windows enumerators overwrite it
  // afterwards with ComPortNumber's result.
  row->number = TrailingNumber(name);
}
