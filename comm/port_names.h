// The naming rules of the port list that do not depend on the platform: the
// friendly name's cut, the maker's cable and the radio modems.
#pragma once

#include <cstdint>
#include <string>

#include "port_enum.h"

// The port number of a name such as "COM12": true only for "COM" followed by
// a digit (so "COM" and "LPT1" are not ports of the list).
bool ComPortNumber(const std::string& portName, int32_t* number);

// The friendly name cut just before the blank that precedes its first "(COM":
// "USB Serial Port (COM7)" gives "USB Serial Port".
std::string CutFriendlyName(const std::string& friendly);

// The maker's cable, told by its device instance id: "PID_8414", a backslash,
// and after it "MORVANE_LNK". Gives the list's display name and the friendly
// name to store for other programs; false for any other device.
struct MakerCableNames {
  std::string display;
  std::string friendly;
};
bool MakerCableFromInstanceId(const std::string& portName, const std::string& instanceId, MakerCableNames* names);

// Rows whose display name shows one of the radio modems get the maker's name.
void RelabelRadioModems(PortEntry* rows, int32_t filled);

// Fills a row (name and display name cut to their capacity, the display name
// between UTF-8 characters; number from name).
void SetPortRow(PortEntry* row, const std::string& name, const std::string& display);
