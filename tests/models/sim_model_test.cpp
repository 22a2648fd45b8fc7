// The simulator keeps its own table of models so that it stays independent
// of the host; both must agree on what they both know of every type.
#include <gtest/gtest.h>

#include "instrument_models.h"
#include "model_rows.h"
#include "sim_models.h"

namespace {

TEST_P(ModelRow, SimulatorModelAgrees) {
  const SimModel* sim = SimModelFor(code());
  if (code() == 0) {
    EXPECT_EQ(sim, nullptr);
    return;
  }
  ASSERT_NE(sim, nullptr) << "a type needs its simulator model";
  EXPECT_STREQ(sim->word, row().prefix);
  EXPECT_STREQ(sim->displayName, row().displayName);
  EXPECT_EQ(sim->rebootMs, row().rebootMs);
  EXPECT_EQ(sim->accessLogin, row().accessLogin);
  EXPECT_EQ(sim->flashStart, row().flashStart);
  EXPECT_LE(row().flashEnd, sim->memoryTop);
  EXPECT_EQ(sim->infoStart, row().infoStart);
  EXPECT_EQ(sim->infoSegments, row().infoSegments);
  EXPECT_EQ(sim->infoSegmentSize, row().infoSegmentSize);
  EXPECT_EQ(static_cast<uint32_t>(sim->loaderBaud), row().loaderBaud);
}

INSTANTIATE_TEST_SUITE_P(EveryType, ModelRow, ::testing::Range(0, kInstrumentTypeCount), ModelRowName);

}  // namespace
