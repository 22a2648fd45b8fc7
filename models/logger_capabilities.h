// The capability mask of a data logger: what its firmware can do, by its
// class and version. The operations test the bits named here; the masks
// carry other bits too, which nothing here tests.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr uint32_t kCanChangeBaud = 0x1;
inline constexpr uint32_t kHasWakeAndPadc = 0x10;
inline constexpr uint32_t kHasPorts = 0x20;
inline constexpr uint32_t kHasTraitCommand = 0x40;
inline constexpr uint32_t kHasRadio = 0x100;
inline constexpr uint32_t kHasRmode = 0x200;
inline constexpr uint32_t kHasClock = 0x1000;
inline constexpr uint32_t kHasAdcCalibration = 0x10000;
inline constexpr uint32_t kHasDataParameter = 0x20000;
inline constexpr uint32_t kHasBuildNumber = 0x40000;
inline constexpr uint32_t kClockInSeconds = 0x80000;
inline constexpr uint32_t kShortAdcCalibration = 0x100000;

// From firmware version fromVersion on (major*100 + minor*10 + patch), a
// class can also do what adds holds.
struct CapabilityStep {
  int32_t fromVersion;
  uint32_t adds;
};

// Each class's mask at every version, and what later versions add.
inline constexpr uint32_t kRk2Capabilities = 0x371F;
inline constexpr uint32_t kRk2OldFirmwareCapabilities = 0x331C;  // firmware without a version command
inline constexpr uint32_t kRk20Capabilities = 0x7737;
inline constexpr CapabilityStep kRk20Steps[] = {
    {105, 0x80},
    {108, kHasTraitCommand},
    {112, 0x8800},
    {114, kHasAdcCalibration | kHasDataParameter | kHasBuildNumber},
    {118, 0xC00000},
    {119, 0x200000},
};
inline constexpr uint32_t kRelayCenterCapabilities = 0x4503;
inline constexpr CapabilityStep kRelayCenterSteps[] = {{105, 0x80}, {109, kHasDataParameter}};
inline constexpr uint32_t kRk2bCapabilities = 0x74BE;
inline constexpr CapabilityStep kRk2bSteps[] = {{204, kHasBuildNumber}};
inline constexpr uint32_t kCommDeviceCapabilities = 0x3007;
inline constexpr uint32_t kCalibratorCapabilities = 0x10026;
inline constexpr uint32_t kHandReadCapabilities = 0x1D3083;
inline constexpr uint32_t kOtherLoggerCapabilities = 0x1005;

// The mask of a class's firmware at version: base and every step up to it.
template <size_t N>
constexpr uint32_t CapabilitiesAt(uint32_t base, const CapabilityStep (&steps)[N], int32_t version) {
  uint32_t mask = base;
  for (const CapabilityStep& step : steps) {
    if (version >= step.fromVersion) mask |= step.adds;
  }
  return mask;
}
