// Two minutes of random play, forty seconds of each game type, menus included, under the
// sanitizers: no counter leaves its range or wraps, and the live heap stays
// flat after the first minute. make soak runs the same for hours.
#include "reliability/soak.h"

#include <gtest/gtest.h>

#include "support/state_fixture.h"

namespace zorax {
namespace {

class SoakTest : public StateTest {};

TEST_F(SoakTest, MinutesOfRandomPlayKeepCountersInRangeAndMemoryFlat) {
  soak::Options options;
  options.gameSecondsPerType = 40;
  options.seed = 7;
  options.counterPushChance = 1;
  testing::internal::CaptureStdout();
  soak::Report report = soak::Run(options);
  testing::internal::GetCapturedStdout();
  std::printf("%s", report.Text().c_str());
  for (int t = 0; t < 3; ++t) EXPECT_GE(report.games[t], 1) << "game type " << t;
  EXPECT_GT(report.menuChoices, 3);
  EXPECT_GT(report.counterPushes, 0);
  EXPECT_GT(report.saturatedFrames, 0) << "the score never reached 32767 with points still to come";
  EXPECT_EQ(report.counterFaults, 0) << report.firstCounterFault;
  EXPECT_EQ(report.fatalErrors, 0);
  ASSERT_GE(report.heapSamples.size(), 2u);
  EXPECT_LE(report.HeapGrowth().second - report.HeapGrowth().first, 64 * 1024)
      << "the live heap grew in the second half";
}

}  // namespace
}  // namespace zorax
