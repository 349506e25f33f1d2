// The waveforms and the modulation steps: vibrato, tremolo (and what is left when it ends),
// tone portamento and tremor.
#include "player/replay/modulation.h"

#include <gtest/gtest.h>

#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;
using quandrel::ChannelState;

TEST(Waveform, ValueAtTheEntryPhaseTimesDepthOver32RoundedDown) {
  const struct {
    uint8_t phase, speed;
    int8_t depth;
    uint8_t waveform;
    // The value is floored, which matters for negatives: phase 36 gives -735 / 32 = -22.97 and so
    // -23, where plain integer division would give -22. nextPhase is (phase + speed) mod 64, so 62
    // + 4 gives 2 and 68 + 4 gives 8.
    int32_t value;
    uint8_t nextPhase;
  } cases[] = {
      {0, 4, 15, 0, 0, 4},      // sine starts at 0
      {4, 4, 15, 0, 22, 8},     // 49 * 15 / 32 = 22.97
      {16, 0, 15, 0, 59, 16},   // the sine's peak
      {36, 4, 15, 0, -23, 40},  // -49 * 15 / 32 = -22.97 rounds down
      {48, 4, 15, 0, -60, 52},  // -127 * 15 / 32 = -59.53
      {62, 4, 15, 0, -12, 2},   // the phase wraps at 64
      {68, 4, 15, 0, 22, 8},    // a phase beyond 63 reads as phase mod 64
      {0, 1, 15, 1, 59, 1},     // ramp down from +127 ...
      {31, 1, 15, 1, 1, 32},    // 3 * 15 / 32
      {32, 1, 15, 1, -1, 33},   // -2 * 15 / 32
      {63, 1, 15, 1, -60, 0},   // ... to -127
      {10, 1, 15, 2, 59, 11},   // square
      {40, 1, 15, 3, -60, 41},  // waveform 3 is the square too
      {40, 1, 15, 6, -60, 41},  // only the low two bits choose
      {16, 4, 0, 0, 0, 20},     // depth 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "phase " << int{c.phase} << " waveform " << int{c.waveform});
    const quandrel::WaveformResult r = quandrel::WaveformValue(c.phase, c.speed, c.depth, c.waveform);
    EXPECT_EQ(r.value, c.value);
    EXPECT_EQ(r.nextPhase, c.nextPhase);
  }
}

TEST(Waveform, RampFallsInEqualStepsOverTheFullRange) {
  // A fall of 254 over 63 steps is no whole number per step; 61 steps of 4 and two of 5 make it
  // up. The loop ends before phase 63 because the wrap to phase 0 jumps back up from -127 to 127.
  for (uint8_t p = 0; p < 63; ++p) {
    const int32_t step = quandrel::WaveformAt(p, 1) - quandrel::WaveformAt(static_cast<uint8_t>(p + 1), 1);
    EXPECT_TRUE(step == 4 || step == 5) << int{p};
  }
  EXPECT_EQ(quandrel::WaveformAt(0, 1), 127);
  EXPECT_EQ(quandrel::WaveformAt(63, 1), -127);
}

TEST(VibratoStep, HalvesTheWaveformValue) {
  ChannelState channel{};
  channel.vibratoPos = 48;
  channel.vibratoSpeed = 4;
  channel.vibratoDepth = 15;
  quandrel::VibratoStep(channel);
  EXPECT_EQ(channel.periodDelta, -30);  // -60 halved
  EXPECT_EQ(channel.vibratoPos, 52);
  EXPECT_EQ(channel.changeFlags, quandrel::FrequencyChanged);
  // The second call starts from the stored phase 52 and rounds twice: -54.84 to -55, then -27.5 to
  // -28.
  quandrel::VibratoStep(channel);
  EXPECT_EQ(channel.periodDelta, -28) << "phase 52: -117 * 15 / 32 = -55, halved rounding down";

  channel.waveControl = 0xF2;  // the tremolo's nibble does not choose the vibrato's waveform
  channel.vibratoPos = 0;
  quandrel::VibratoStep(channel);
  EXPECT_EQ(channel.periodDelta, 29);  // square: 59 halved, rounded down
}

TEST(Vibrato, AppliesAtTheRowStartAndOnEveryTick) {
  // Parameter 4F means speed 4 and depth 15. Three ticks take three steps, tick 0 included, so the
  // phase ends at 12.
  auto s = Load(Module({{0, 0, NoteCell(4, 0x4F)}}));
  const auto trace = Play(*s, 3);
  EXPECT_EQ(trace[0].channels[0].periodDelta, 0) << "phase 0";
  EXPECT_EQ(trace[1].channels[0].periodDelta, 11) << "phase 4: 49 * 15 / 32 = 22, halved";
  EXPECT_EQ(trace[2].channels[0].periodDelta, 21) << "phase 8: 90 * 15 / 32 = 42, halved";
  EXPECT_EQ(trace[2].channels[0].vibratoPos, 12);
}

TEST(Tremolo, StepsOnLaterTicksAndLeavesItsLastOffsetInTheVolume) {
  auto s = Load(Module({{0, 0, NoteCell(7, 0x4F)}, {1, 0, EffectCell(0, 0)}}));
  const auto trace = Play(*s, 7);
  EXPECT_EQ(trace[0].channels[0].volumeDelta, 0) << "no tremolo step at the row start";
  EXPECT_EQ(trace[1].channels[0].volumeDelta, 0) << "phase 0";
  // Ticks 1 to 5 read phases 0, 4, 8, 12 and 16, so the fifth step meets the sine's peak: 59.53,
  // floored to 59.
  EXPECT_EQ(trace[5].channels[0].volumeDelta, 59) << "phase 16: 127 * 15 / 32";
  EXPECT_EQ(trace[5].channels[0].volume, SampleVolume) << "the offset is for the tick only";
  // 40 + 59 = 99 passes 64, so the kept offset goes into the channel volume without a clamp at
  // that limit.
  EXPECT_EQ(trace[6].channels[0].volume, SampleVolume + 59) << "the row after the tremolo keeps the last offset";
  EXPECT_EQ(trace[6].channels[0].volumeDelta, 0);
}

TEST(TonePortaStep, MovesBy4TimesTheSpeedAndStopsAtTheTarget) {
  const struct {
    int32_t period, target;
    // A speed of 8 moves 32 units. From 4640 that lands exactly on 4608, while from 4600 it would
    // reach 4632 and is held at the target.
    uint8_t speed;
    int32_t result;
  } cases[] = {
      {4608, 3840, 8, 4576}, {3840, 4608, 8, 3872}, {4600, 4608, 8, 4608},
      {4640, 4608, 8, 4608}, {4600, 4608, 0, 4600}, {4608, 4608, 0, 4608},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.period << " to " << c.target << " speed " << int{c.speed});
    ChannelState channel{};
    channel.period = c.period;
    channel.portaTarget = c.target;
    channel.tonePortaSpeed = c.speed;
    quandrel::TonePortaStep(channel);
    EXPECT_EQ(channel.period, c.result);
    // The flag is raised even when the period does not move, as in the two cases with speed 0.
    EXPECT_EQ(channel.changeFlags, quandrel::FrequencyChanged);
  }
}

// Tremor T21: audible for 3 ticks, silent for 2, a cycle that runs on across rows.
TEST(Tremor, CyclesAcrossRows) {
  // The nibbles 2 and 1 give 2 + 1 audible and 1 + 1 silent ticks. A cycle of 5 does not divide
  // the row's 6 ticks, so a reset at the row start would show: tick 8 would then be audible. The
  // 00 on row 1 keeps the lengths.
  auto s = Load(Module({{0, 0, NoteCell(29, 0x21)}, {1, 0, EffectCell(29, 0x00)}}));
  const auto trace = Play(*s, 12);
  for (int t = 0; t < 12; ++t) {
    const bool silent = t % 5 == 3 || t % 5 == 4;
    // Silence is an offset of -40 that cancels the sample's volume.
    EXPECT_EQ(trace[t].channels[0].volumeDelta, silent ? -SampleVolume : 0) << "tick " << t;
  }

  // Play has moved the first song on by 12 ticks, so the rendered check needs a fresh one.
  auto heard = Load(Module({{0, 0, NoteCell(29, 0x21)}, {1, 0, EffectCell(29, 0x00)}}));
  const auto out = Render(*heard, 12);
  for (int t = 1; t < 12; ++t) {
    const bool silent = t % 5 == 3 || t % 5 == 4;
    if (silent) {
      EXPECT_EQ(SettledTickPeak(out, t), 0) << "tick " << t;
    } else {
      EXPECT_GT(SettledTickPeak(out, t), 1000) << "tick " << t;
    }
  }
}

}  // namespace
