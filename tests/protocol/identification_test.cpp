/*
 * Checks IdentifyFirmware, which turns a firmware string into an InstrumentIdentity holding a type
 * code, a numeric version, a supported flag and per-model table data, and FillIdentity, which
 * fills one from a type code and version directly. A scanned string is copied into the identity
 * even when its prefix is unknown, while a version that fails to scan leaves the identity as it
 * was.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "identification.h"
#include "morv_status.h"

TEST(Identify, FirmwareStrings) {
  struct Case {
    const char* firmware;
    int32_t status;
    int8_t type;
    uint32_t version;
    bool supported;
  };
  const Case cases[] = {
      {"RK20 1.03", 1, 3, 103, true},
      {"RK20 1.02", 1, 3, 102, false},
      {"rk2b 2.05", 1, 2, 205, true},
      {"RK20 1.2", 1, 3, 120, true},
      {"XYZ 1.00", kNotUnderstood, 0, 100, false},
      {"LB60 1.49", 1, 8, 149, false},
      {"LB60 2.00", 1, 8, 200, true},
      {"RK2 9.99", 1, 1, 999, false},  // recognised but never updated
      {"NQ 9.99", 1, 5, 999, false},
      {"MTIG2 1.00", 1, 16, 100, true},
      {"VELDA-TE 1.00", 1, 10, 100, true},
      {"LB60", 1, 0, 0, false},  // no version point: unknown but not an error
  };
  for (const Case& c : cases) {
    InstrumentIdentity identity;
    EXPECT_EQ(IdentifyFirmware(c.firmware, &identity), c.status) << c.firmware;
    EXPECT_EQ(identity.typeCode, c.type) << c.firmware;
    EXPECT_EQ(identity.version, c.version) << c.firmware;
    EXPECT_EQ(identity.supported, c.supported) << c.firmware;
    EXPECT_STREQ(identity.firmwareString, c.firmware);
  }
}

TEST(Identify, UnscannableStringLeavesTheIdentityUntouched) {
  InstrumentIdentity identity;
  FillIdentity(8, 200, "LB60 2.00", &identity);
  // A version that is not plain digits returns kNotUnderstood and keeps every field filled before,
  // type code and firmware string included.
  EXPECT_EQ(IdentifyFirmware("RK20 x.00", &identity), kNotUnderstood);
  EXPECT_EQ(identity.typeCode, 8);
  EXPECT_STREQ(identity.firmwareString, "LB60 2.00");
  // A leading minus sign is rejected the same way, so the version stays 200.
  EXPECT_EQ(IdentifyFirmware("RK20 -1.00", &identity), kNotUnderstood);
  EXPECT_EQ(identity.version, 200u);
}

TEST(Identify, RowFlagsAndMemoryMapReachTheIdentity) {
  InstrumentIdentity identity;
  // Beyond type and version, the model's table row supplies the display name, login need, memory
  // map, loader details and notice flags.
  ASSERT_EQ(IdentifyFirmware("HVS4 1.00", &identity), 1);
  EXPECT_STREQ(identity.displayName, "Hydrova 4");
  EXPECT_TRUE(identity.accessLogin);
  EXPECT_EQ(identity.flashStart, 0x2100u);
  EXPECT_EQ(identity.flashEnd, 0x1FF00u);
  EXPECT_EQ(identity.infoSegments, 3u);
  EXPECT_EQ(identity.infoSegmentSize, 64u);
  EXPECT_TRUE(identity.newerLoaderFamily);
  EXPECT_EQ(identity.loaderBaud, 57600u);
  EXPECT_FALSE(identity.calibrationNotice);

  ASSERT_EQ(IdentifyFirmware("SQ 1.00", &identity), 1);
  EXPECT_TRUE(identity.calibrationNotice);
  EXPECT_TRUE(identity.checkBattery);
  EXPECT_EQ(identity.rebootMs, 7000u);

  // A type code beyond the table falls back to type 0 named "UNKNOWN", and a null string leaves
  // the firmware string empty.
  FillIdentity(99, 5, nullptr, &identity);
  EXPECT_EQ(identity.typeCode, 0);
  EXPECT_STREQ(identity.displayName, "UNKNOWN");
  EXPECT_STREQ(identity.firmwareString, "");
  // The model table ends with a sentinel row at index kInstrumentTypeCount.
  EXPECT_STREQ(kInstrumentModels[kInstrumentTypeCount].prefix, "END");
}
