/*
 * Holds a fixed table of the sixteen models and answers lookups by type code, together with the
 * capability bits of each firmware generation. SimModelFor scans the table in order.
 * SimCapabilities starts from a base mask per type and ORs in more bits as the version rises, so
 * within a type a later version keeps every bit an earlier one had.
 */
#include "sim_models.h"

namespace {
// This is the memory map shared by the older models: main flash runs from kFlash to kTop and info
// memory starts at kInfo. Types 15 and 16 give their own values.
constexpr uint32_t kFlash = 0x1100, kTop = 0xFFFF, kInfo = 0x1000;

// clang-format off
constexpr SimModel kModels[] = {
  // type word        display name      reboot access flash   top      info    segs size  loader baud
  {1,  "RK2",      "Rk2",            1000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {2,  "RK2B",     "Rk2b",           1000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {3,  "RK20",     "Rk20",           6000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {4,  "RQ",       "RelayCenter",    6000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {5,  "NQ",       "NetCollect",     4000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {6,  "HLITE",    "Hydrova Lite",   8500, true,  kFlash, kTop,    kInfo,  2, 128, 9600},
  {7,  "TQ",       "TK3 Pro",        7000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {8,  "LB60",     "LumiBar LB-60",  7000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {9,  "SQ",       "Stoma Analyzer", 7000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {10, "VELDA-TE", "Digital Sensor", 1000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {11, "MTIG",     "Moistrak IG",    2000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {12, "HT3",      "Hydrova Tier 3", 2000, true,  kFlash, kTop,    kInfo,  2, 128, 9600},
  {13, "VCD",      "VCD",            7000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {14, "HQ",       "HandRead",       2000, false, kFlash, kTop,    kInfo,  2, 128, 9600},
  {15, "HVS4",     "Hydrova 4",      4000, true,  0x2100, 0x1FFFF, kInfo,  3, 64,  57600},
  {16, "MTIG2",    "Moistrak B",     4000, false, 0x5C00, 0x3BFFF, 0x1800, 3, 128, 57600},
};
// clang-format on
}  // namespace

// A linear search. A type missing from the table, such as 0 or 17, gives nullptr.
const SimModel* SimModelFor(int type) {
  for (const SimModel& model : kModels) {
    if (model.type == type) return &model;
  }
  return nullptr;
}

uint32_t SimCapabilities(int type, int version, bool oldFirmware) {
  switch (type) {
    case 1:  // Rk2
      // Only type 1 looks at oldFirmware; every other case ignores it.
      return oldFirmware ? 0x331C : 0x371F;
    case 2: {  // Rk2b
      uint32_t caps = 0x74BE;
      if (version >= 204) caps |= 0x40000;
      return caps;
    }
    // Example: version 114 gets 0x7737 | 0x80 | 0x40 | 0x8800 | 0x70000 = 0x7FFF7, without the
    // bits added at 118 and 119.
    case 3: {  // Rk20: features grew with the firmware
      uint32_t caps = 0x7737;
      if (version >= 105) caps |= 0x80;
      if (version >= 108) caps |= 0x40;
      if (version >= 112) caps |= 0x8800;
      if (version >= 114) caps |= 0x70000;
      if (version >= 118) caps |= 0xC00000;
      if (version >= 119) caps |= 0x200000;
      return caps;
    }
    case 4: {  // RelayCenter
      uint32_t caps = 0x4503;
      if (version >= 105) caps |= 0x80;
      if (version >= 109) caps |= 0x20000;
      return caps;
    }
    case 13:  // VCD
      return 0x3007;
    case 14:  // HandRead
      return 0x1D3083;
    default:  // the instruments' common shell
      return 0x1005;
  }
}
