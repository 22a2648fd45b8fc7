// The flag bits that select one setting: the instruments' settings (kSet...)
// and the data loggers' items (kItem...). The model table names the settings
// each type keeps with them; the protocol layer reads and writes them.
#pragma once

#include <cstdint>

inline constexpr uint32_t kSetName = 0x1;
inline constexpr uint32_t kSetSerialNumber = 0x2;
inline constexpr uint32_t kSetTypeNamed = 0x4;  // no command: the file named the type
inline constexpr uint32_t kSetLanguage = 0x8;
inline constexpr uint32_t kSetContrast = 0x10;
inline constexpr uint32_t kSetFvals = 0x20;
inline constexpr uint32_t kSetUvals = 0x40;
inline constexpr uint32_t kSetUnitsNumber = 0x80;
inline constexpr uint32_t kSetAdc = 0x100;
inline constexpr uint32_t kSetInt = 0x200;
inline constexpr uint32_t kSetAdccal = 0x400;
inline constexpr uint32_t kSetConfig = 0x800;
inline constexpr uint32_t kSetWtoffset = 0x1000;
inline constexpr uint32_t kSetP1offset = 0x2000;
inline constexpr uint32_t kSetAuto = 0x4000;
inline constexpr uint32_t kSetBuildNumber = 0x8000;
inline constexpr uint32_t kSetWtfactory = 0x20000;
inline constexpr uint32_t kSetAdc15 = 0x40000;
inline constexpr uint32_t kSetAdc30 = 0x80000;
inline constexpr uint32_t kSetSample = 0x100000;
inline constexpr uint32_t kSetCalibrations = 0x200000;
inline constexpr uint32_t kSetUnitsText = 0x800000;
inline constexpr uint32_t kSetLocation = 0x1000000;
inline constexpr uint32_t kSetChai = 0x2000000;
inline constexpr uint32_t kSetExternalCalibration = 0x4000000;
inline constexpr uint32_t kSetUserEntries = 0x8000000;
inline constexpr uint32_t kSetEquations = 0x10000000;
inline constexpr uint32_t kSetTadj = 0x20000000;
inline constexpr uint32_t kSetHadjAndTau = 0x40000000;
inline constexpr uint32_t kSetSys = 0x80000000;

// Item bits: the valid flags of a logger record and the requests of DeviceSettings.
inline constexpr uint32_t kItemName = 0x1;
inline constexpr uint32_t kItemSerialNumber = 0x2;
inline constexpr uint32_t kItemIdentity = 0x4;
inline constexpr uint32_t kItemTrait = 0x8;
inline constexpr uint32_t kItemWake = 0x10;
inline constexpr uint32_t kItemPorts = 0x20;
inline constexpr uint32_t kItemPadc = 0x40;
inline constexpr uint32_t kItemDataParameter = 0x100;
inline constexpr uint32_t kItemRmode = 0x200;
inline constexpr uint32_t kItemRadioChannel = 0x400;
inline constexpr uint32_t kItemRadioSubChannel = 0x800;
inline constexpr uint32_t kItemRadioVersion = 0x1000;
inline constexpr uint32_t kItemRadioGroup = kItemRadioChannel | kItemRadioSubChannel | kItemRadioVersion;
inline constexpr uint32_t kItemAdc30 = 0x2000000;
inline constexpr uint32_t kItemAdc15 = 0x4000000;
inline constexpr uint32_t kItemBuildNumber = 0x8000000;
