// The instrument models the simulator can be: the identification word each
// firmware reports, its memory map, loader line speed and reboot time, and the
// shell features its firmware generation has.
#pragma once

#include <cstdint>

inline constexpr uint32_t kProtectedStart = 0xFA00;  // loader code and vectors, to 0xFFFF
inline constexpr uint32_t kVectorTable = 0xFFE0;
inline constexpr uint32_t kMainSegmentSize = 512;
inline constexpr int kMinType = 1;
inline constexpr int kMaxType = 16;

struct SimModel {
  int type;
  const char* word;        // what "get -ver" reports before the version
  const char* displayName;
  uint32_t rebootMs;       // time from the "V" reply until the firmware answers
  bool accessLogin;        // settings need "login *7302" first
  uint32_t flashStart;     // first main-flash address (the firmware descriptor sits here)
  uint32_t memoryTop;      // last main-flash address
  uint32_t infoStart;
  uint32_t infoSegments;
  uint32_t infoSegmentSize;
  int loaderBaud;
};

// The model of a type code, or nullptr outside 1..16.
const SimModel* SimModelFor(int type);

// Capability bits of the logger shell generation (the same bits the host reads
// from the identification): which optional commands a firmware answers.
inline constexpr uint32_t kCapBaud = 0x1;
inline constexpr uint32_t kCapWake = 0x10;        // wake interval and PADC
inline constexpr uint32_t kCapPorts = 0x20;
inline constexpr uint32_t kCapTrait = 0x40;
inline constexpr uint32_t kCapRadio = 0x100;
inline constexpr uint32_t kCapRmode = 0x200;
inline constexpr uint32_t kCapClock = 0x1000;
inline constexpr uint32_t kCapAdcCal = 0x10000;
inline constexpr uint32_t kCapData = 0x20000;
inline constexpr uint32_t kCapBuild = 0x40000;
inline constexpr uint32_t kCapSeconds = 0x80000;
inline constexpr uint32_t kCapShortAdc = 0x100000;

// The capabilities of the firmware of a type at a version (major*100+minor*10+patch).
uint32_t SimCapabilities(int type, int version, bool oldFirmware);
