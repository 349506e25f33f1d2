// Pattern loop through whole rows: E60 marks the row, E6y plays the loop y + 1 times.
#include <gtest/gtest.h>

#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;

TEST(PatternLoop, E60AtRow8AndE62AtRow12PlayTheRowsThreeTimes) {
  auto s = Load(Module({{8, 0, EffectCell(14, 0x60)}, {12, 0, EffectCell(14, 0x62)}}));
  const auto trace = Play(*s, 6 * 30);
  std::vector<int32_t> rows;
  for (const TickSnapshot& t : trace) {
    if (t.tick == 0) rows.push_back(t.row);
  }
  std::vector<int32_t> expected;
  for (int32_t r = 0; r <= 12; ++r) expected.push_back(r);
  for (int pass = 0; pass < 2; ++pass) {
    for (int32_t r = 8; r <= 12; ++r) expected.push_back(r);
  }
  for (int32_t r = 13; static_cast<int>(expected.size()) < 30; ++r) expected.push_back(r);
  EXPECT_EQ(rows, expected);
}

}  // namespace
