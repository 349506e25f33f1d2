// The effects that start, restart and end notes: multi retrig, retrigger, note cut, sample offset
// and note delay, checked on the channel and on the rendered output.
#include <gtest/gtest.h>

#include <limits>

#include "player/replay/effect_handlers.h"
#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;
using quandrel::FrequencyChanged;
using quandrel::StartNote;
using quandrel::VolumeChanged;

// Cell note 49 counts from 1, hence 48 semitones of 64 units: 7680 - 3072 = 4608. An octave up is
// 768 less.
constexpr int32_t C4Period = 7680 - 64 * 48;

bool Starts(const TickSnapshot& s) { return (s.channels[0].changeFlags & StartNote) != 0; }

// Signed 32-bit arithmetic without a clamp: far outside 0..64 the results wrap as two's complement.
TEST(RetrigVolume, EveryCodeUnclamped) {
  constexpr int32_t max = std::numeric_limits<int32_t>::max();
  constexpr int32_t min = std::numeric_limits<int32_t>::min();
  // Codes 1 to 5 subtract 1, 2, 4, 8 and 16, and 9 to 13 add the same; 0 and 8 change nothing.
  // Code 6 takes two thirds and truncates toward zero (-8 / 3 gives -2), while the halvings in 7
  // and 14 round down (-3 gives -2 and -5).
  const struct {
    uint8_t code;
    // For code 14 with 2^30, the product 3 * 2^30 wraps to -2^30 before it is halved to -2^29.
    int32_t volume, result;
  } cases[] = {
      {0, 40, 40},
      {1, 40, 39},
      {2, 40, 38},
      {3, 40, 36},
      {4, 40, 32},
      {5, 40, 24},
      {6, 40, 26},
      {6, -4, -2},
      {7, 41, 20},
      {7, -3, -2},
      {8, 40, 40},
      {9, 40, 41},
      {10, 40, 42},
      {11, 40, 44},
      {12, 40, 48},
      {13, 60, 76},
      {14, 41, 61},
      {14, -3, -5},
      {15, 40, 80},
      {5, 3, -13},
      {15, 1 << 30, min},
      {15, -(1 << 30) - 1, max - 1},
      {6, 1 << 30, min / 3},  // 2 x 2^30 wraps to -2^31 before the division
      {14, 1 << 30, -(1 << 29)},
      {1, min, max},
      {13, max, min + 15},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(quandrel::RetrigVolume(c.code, c.volume), c.result) << "code " << int{c.code} << " volume " << c.volume;
  }
}

TEST(MultiRetrig, SetsBothNibblesAtOnceAndR00KeepsThem) {
  auto s = Load(Module({{0, 0, NoteCell(27, 0x43)}, {1, 0, EffectCell(27, 0x02)}, {2, 0, EffectCell(27, 0x00)}}));
  const auto trace = Play(*s, 18);
  EXPECT_EQ(trace[5].channels[0].retrigVolumeCode, 4);
  EXPECT_EQ(trace[5].channels[0].retrigInterval, 3);
  // 02 replaces the stored code 4 with 0; its zero nibble is not read as a request to keep the old
  // value.
  EXPECT_EQ(trace[11].channels[0].retrigVolumeCode, 0) << "R0y: no volume change";
  EXPECT_EQ(trace[11].channels[0].retrigInterval, 2);
  EXPECT_EQ(trace[17].channels[0].retrigVolumeCode, 0);
  EXPECT_EQ(trace[17].channels[0].retrigInterval, 2);
  // R02 restarts at ticks 2 and 4 without touching the volume.
  for (int t = 7; t < 12; ++t) EXPECT_EQ(Starts(trace[t]), t % 6 % 2 == 0) << "tick " << t;
  // The 8 comes from row 0, whose single restart at tick 3 ran with code 4.
  EXPECT_EQ(trace[11].channels[0].volume, 40 - 8);
}

TEST(MultiRetrig, R43RestartsEveryThirdTickAlsoInADelayedRow) {
  // EE1 in channel 1 makes the row 12 ticks long: restarts at 3, 6 and 9.
  auto s = Load(Module({{0, 0, NoteCell(27, 0x43)}, {0, 1, EffectCell(14, 0xE1)}}, 2));
  // The tick counter runs on from 5 to 6 when the row is extended, so the restarts stay on
  // multiples of 3, and each takes another 8 off the volume.
  const auto trace = Play(*s, 12);
  const int32_t volumes[] = {40, 40, 40, 32, 32, 32, 24, 24, 24, 16, 16, 16};
  for (int t = 0; t < 12; ++t) {
    SCOPED_TRACE(t);
    EXPECT_EQ(trace[t].tick, t);
    EXPECT_EQ(Starts(trace[t]), t % 3 == 0);
    EXPECT_EQ(trace[t].channels[0].volume, volumes[t]);
  }
  EXPECT_NE(trace[2].channels[0].voice, trace[3].channels[0].voice) << "each restart moves to the other voice";
}

TEST(Retrigger, E9yRestartsOnMultiplesOfYAndE90Never) {
  // Row 1 has no note, so a start there could only come from the effect; 90 does not repeat the 2
  // of the row before.
  auto s = Load(Module({{0, 0, NoteCell(14, 0x92)}, {1, 0, EffectCell(14, 0x90)}}));
  const auto trace = Play(*s, 12);
  for (int t = 1; t < 6; ++t) {
    EXPECT_EQ(Starts(trace[t]), t % 2 == 0) << "tick " << t;
    if (Starts(trace[t])) {
      EXPECT_TRUE(trace[t].channels[0].changeFlags & VolumeChanged);
    }
  }
  for (int t = 6; t < 12; ++t) EXPECT_FALSE(Starts(trace[t])) << "tick " << t;
}

TEST(NoteCut, ECySilencesAtTickYAndEC0Never) {
  // Row 1 needs a note of its own to bring the volume back from 0 to the sample's 40; otherwise a
  // cut by EC0 could not be told from the one in row 0.
  auto s = Load(Module({{0, 0, NoteCell(14, 0xC2)}, {1, 0, NoteCell(14, 0xC0)}}));
  const auto trace = Play(*s, 12);
  EXPECT_EQ(trace[1].channels[0].volume, 40);
  EXPECT_EQ(trace[2].channels[0].volume, 0);
  EXPECT_EQ(trace[11].channels[0].volume, 40) << "EC0: the tick step never sees tick 0";

  auto heard = Load(Module({{0, 0, NoteCell(14, 0xC2)}}));
  const auto out = Render(*heard, 6);
  EXPECT_GT(SettledTickPeak(out, 1), 1000);
  EXPECT_EQ(SettledTickPeak(out, 2), 0);
  EXPECT_EQ(SettledTickPeak(out, 5), 0);
}

TEST(SampleOffset, WaitsInTheVoiceUntilTheNextNote) {
  // 908 on a row without a note: nothing restarts; the next note starts at frame 2048.
  auto s = Load(Module({{0, 0, NoteCell()}, {1, 0, EffectCell(9, 0x08)}, {2, 0, NoteCell()}}));
  const auto trace = Play(*s, 13);
  EXPECT_EQ(trace[6].channels[0].voice, trace[5].channels[0].voice);
  EXPECT_FALSE(Starts(trace[6]));
  // The parameter counts blocks of 256 frames: 8 * 256 = 2048. A note uses up the pending offset
  // in the voice, while the channel's copy remains as the memory for 900.
  EXPECT_EQ(trace[6].voices[0].startOffset, 2048u);
  EXPECT_EQ(trace[6].channels[0].sampleOffset, 2048);
  ASSERT_TRUE(Starts(trace[12]));
  EXPECT_EQ(trace[12].voices[0].position, 2048) << "the note starts at the offset";
  EXPECT_EQ(trace[12].voices[0].startOffset, 0u) << "and consumes it";

  auto memory = Load(Module({{0, 0, NoteCell(9, 0x08)}, {1, 0, NoteCell(9, 0x00)}}));
  // Row 0's note has already consumed its pending offset, so 2048 on row 1 comes from the
  // channel's memory.
  EXPECT_EQ(Play(*memory, 7)[6].voices[0].position, 2048) << "900 reuses the last offset";
}

TEST(SampleOffset, AtOrBeyondTheEndTheNoteDoesNotStart) {
  // The sample is 4096 frames long: 910 is its end.
  auto s = Load(Module({{0, 0, NoteCell()}, {1, 0, NoteCell(9, 0x10, 0, Note + 12)}}));
  const auto trace = Play(*s, 7);
  // Hex 10 gives 16 * 256 = 4096, one past the last frame, 4095, so equality already drops the
  // start.
  EXPECT_FALSE(Starts(trace[6]));
  EXPECT_EQ(trace[6].channels[0].voice, trace[5].channels[0].voice) << "the sounding voice goes on";
  EXPECT_EQ(trace[6].voices[0].startOffset, 0u);
  EXPECT_EQ(trace[6].channels[0].period, C4Period - 768) << "only the note start is dropped";

  // Here 32 * 256 = 8192 lies well beyond the end, and no earlier note is sounding that could hide
  // a wrong start.
  auto idle = Load(Module({{0, 0, NoteCell(9, 0x20)}}));
  EXPECT_EQ(PeakBetween(Render(*idle, 6), 0, 6 * 1024), 0) << "the row's note is never heard";
}

TEST(NoteDelay, ED3StartsTheNoteAtTick3AndPassesNothingElse) {
  // Row 0 plays at volume 32; row 1 delays a note an octave higher with a volume-column slide
  // down by 2 a tick, which the channel keeps doing while the voice hears none of it.
  auto s = Load(Module({{0, 0, NoteCell(0, 0, 0x30)}, {1, 0, NoteCell(14, 0xD3, 0x62, Note + 12)}}));
  const auto trace = Play(*s, 12);
  // Tick 0 still holds the 32 of row 0, since the slide works on later ticks only. At tick 3 the
  // delayed note first reloads 40, then the same tick's slide makes it 38.
  const int32_t volumes[] = {32, 30, 28, 38, 36, 34};  // at tick 3: 40 from the sample, then -2
  for (int t = 6; t < 12; ++t) {
    SCOPED_TRACE(t);
    const quandrel::ChannelState& channel = trace[t].channels[0];
    EXPECT_EQ(channel.volume, volumes[t - 6]);
    EXPECT_EQ(channel.period, t < 9 ? C4Period : C4Period - 768);
    if (t == 9) {
      EXPECT_EQ(channel.changeFlags & (StartNote | VolumeChanged), StartNote | VolumeChanged);
    } else {
      EXPECT_EQ(channel.changeFlags, FrequencyChanged) << "only the voice update's own request";
      // The reference is the last tick of row 0 until the delayed start, and tick 9 itself after
      // it.
      EXPECT_EQ(trace[t].voices[0].volume, trace[t < 9 ? 5 : 9].voices[0].volume) << "no volume reaches the voice";
    }
  }
  EXPECT_EQ(trace[8].channels[0].voice, trace[5].channels[0].voice) << "the old note sounds on";
  EXPECT_NE(trace[9].channels[0].voice, trace[8].channels[0].voice);
}

TEST(NoteDelay, HeardFromTheDelayTickOnOrNeverWhenTheDelayIsTooLong) {
  const struct {
    uint8_t parameter;
    // At speed 6 the row has ticks 0 to 5, so delays of 6 and 15 are never reached; a delay of 0
    // drops the note as well.
    int firstAudibleTick;  // -1: never within the row
  } cases[] = {{0xD3, 3}, {0xD1, 1}, {0xD0, -1}, {0xD6, -1}, {0xDF, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "ED" << (c.parameter & 0x0F));
    auto s = Load(Module({{0, 0, NoteCell(14, c.parameter)}}));
    const auto out = Render(*s, 6);  // row 0: ticks 0..5
    for (int t = 0; t < 6; ++t) {
      const bool audible = c.firstAudibleTick >= 0 && t >= c.firstAudibleTick;
      if (audible) {
        EXPECT_GT(SettledTickPeak(out, t), 1000) << "tick " << t;
      } else {
        // Nothing has sounded before, so there is no ramp to skip and the tick must be silent from
        // its first frame.
        EXPECT_EQ(TickPeak(out, t), 0) << "tick " << t;
      }
    }
  }
}

}  // namespace
