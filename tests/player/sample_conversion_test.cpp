// The accumulator to 16-bit samples: the rule on its edge values, and every form of the block
// conversion (scalar, SSE2, AVX2, per volume) against the rule written the plain way.
#include "player/sample_conversion.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <random>

namespace {

constexpr uint32_t BlockSamples = 2 * quandrel::MixBufferFrames;

// Step by step as the conversion is defined: the magnitude divided by 16320 with the remainder
// rounding half up, the clip, the volume, the sign.
int16_t SampleRule(int32_t accumulated, uint32_t volume) {
  const uint32_t magnitude =
      accumulated < 0 ? 0u - static_cast<uint32_t>(accumulated) : static_cast<uint32_t>(accumulated);
  uint64_t q = magnitude / 16320;
  if (magnitude % 16320 >= 8160) ++q;
  if (q >= 32768) q = 32767;
  uint64_t v = (q * volume) / 32768;
  if (v > 32767) v = 32767;
  return static_cast<int16_t>(accumulated < 0 ? -static_cast<int64_t>(v) : static_cast<int64_t>(v));
}

TEST(SampleConversion, RoundsHalfUpClipsAndScales) {
  const struct {
    int32_t accumulated;
    uint32_t volume;
    int16_t sample;
  } cases[] = {
      {8159, 32768, 0},
      {8160, 32768, 1},
      {16320, 32768, 1},
      {24480, 32768, 2},
      {-8160, 32768, -1},
      {-8159, 32768, 0},
      {534773760, 32768, 32767},
      {534773759, 32768, 32767},
      {INT32_MAX, 32768, 32767},
      {INT32_MIN, 32768, -32767},
      {534773760, 16423, 16422},
      {16320 * 100, 1, 0},
      {16320 * 1000, 16384, 500},
      {16320 * 1000, 0, 0},
      {16320 * 1000, 65535, 1999},
      {16320 * 20000, 65535, 32767},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.accumulated << " at volume " << c.volume);
    EXPECT_EQ(SampleRule(c.accumulated, c.volume), c.sample);
    EXPECT_EQ(quandrel::ConvertSample(c.accumulated, c.volume), c.sample);
  }
}

// Every volume form: unity, below it, above it up to 65535, and beyond (the scalar form).
TEST(SampleConversion, BlockConversionEqualsTheRuleAtEveryVolume) {
  std::mt19937 random(20261222);
  // Past the rule's own edges: where the quotient first reaches 32767, where magnitude >> 14
  // reaches 32767, and a negative multiple of 2^14.
  const int32_t edges[] = {
      0,         1,          -1,         8159,      8160,       -8160,         16319,   16320,      24480,
      534773759, 534773760,  -534773760, INT32_MAX, INT32_MIN,  INT32_MIN + 1, 1 << 30, -(1 << 30), 534749279,
      534749280, -534749280, 536854527,  536854528, -536854528, -536854529,    -16384};
  for (uint32_t volume : {32768u, 0u, 1u, 130u, 16423u, 32767u, 32769u, 49152u, 65535u, 65536u, 65537u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(testing::Message() << "volume " << volume);
    for (int round = 0; round < 20; ++round) {
      static int32_t mix[BlockSamples];
      for (int32_t& value : mix) {
        const uint32_t pick = random();
        value = pick % 4 == 0   ? edges[pick / 4 % std::size(edges)]
                : pick % 4 == 1 ? static_cast<int32_t>(random())
                                : static_cast<int32_t>(random() % 1200000) - 600000;
      }
      uint8_t out[2 * BlockSamples];
      uint32_t leftSum = 0, rightSum = 0, expectedLeft = 0, expectedRight = 0;
      quandrel::ConvertMixBlock(mix, volume, out, leftSum, rightSum);
      for (uint32_t i = 0; i < BlockSamples; ++i) {
        const int16_t expected = SampleRule(mix[i], volume);
        const int16_t actual = static_cast<int16_t>(out[2 * i] | out[2 * i + 1] << 8);
        ASSERT_EQ(actual, expected) << "accumulator " << mix[i] << " at sample " << i;
        (i % 2 ? expectedRight : expectedLeft) += static_cast<uint32_t>(expected < 0 ? -expected : expected);
      }
      EXPECT_EQ(leftSum, expectedLeft);
      EXPECT_EQ(rightSum, expectedRight);
    }
  }
}

}  // namespace
