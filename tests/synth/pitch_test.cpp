#include "player/synth/pitch.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using quandrel::AmigaBasePeriod;
using quandrel::FrequencyToStep;
using quandrel::NoteToPeriod;
using quandrel::PeriodToFrequency;

constexpr bool Amiga = false;
constexpr bool Linear = true;

TEST(PitchTest, AmigaBasePeriods) {
  struct Case {
    int32_t note;
    int32_t period;
  };
  // Note 2 is 24404 only with the single-precision twelfth (an exact one gives 24403); from note
  // 189 on the period rounds to 0.
  const Case cases[] = {{0, 27392}, {1, 25855}, {2, 24404}, {12, 13696}, {24, 6848}, {36, 3424},
                        {48, 1712}, {60, 856},  {72, 428},  {84, 214},   {95, 113},  {96, 107},
                        {120, 27},  {132, 13},  {170, 1},   {188, 1},    {189, 0},   {190, 0}};
  for (const Case& c : cases) EXPECT_EQ(AmigaBasePeriod(c.note), c.period) << "note " << c.note;
}

TEST(PitchTest, NoteToPeriodInBothTables) {
  struct Case {
    int32_t note;
    int8_t finetune;
    int32_t amiga;
    int32_t linear;
  };
  const Case cases[] = {
      {48, 0, 1712, 4608},
      {48, 64, 1664, 4576},
      {48, -64, 1763, 4640},
      {48, 127, 1617, 4545},
      {48, -128, 1814, 4672},
      {0, 127, 25868, 7617},
      {0, -128, 29021, 7744},
      {95, 127, 108, 1537},
      {0, 0, 27392, 7680},
      // Finetune halves toward zero in the linear table: -1 and 1 change nothing.
      {48, -1, 1712, 4608},
      {48, 1, 1712, 4608},
      // Below note 0 there is no bound; periods only grow.
      {-12, 0, 54784, 8448},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "note " << c.note << " finetune " << int{c.finetune});
    EXPECT_EQ(NoteToPeriod(c.note, c.finetune, Amiga), c.amiga);
    EXPECT_EQ(NoteToPeriod(c.note, c.finetune, Linear), c.linear);
  }
}

TEST(PitchTest, NotesBeyondThirtyTwoBitPeriodsSaturate) {
  constexpr int32_t Max = std::numeric_limits<int32_t>::max();
  EXPECT_EQ(AmigaBasePeriod(-195), 2134820758);
  EXPECT_EQ(AmigaBasePeriod(-196), Max);
  EXPECT_EQ(NoteToPeriod(std::numeric_limits<int32_t>::min(), -128, Amiga), Max);
  EXPECT_EQ(NoteToPeriod(std::numeric_limits<int32_t>::max(), 127, Amiga), 0);
  EXPECT_EQ(NoteToPeriod(std::numeric_limits<int32_t>::min(), 0, Linear), Max);
  EXPECT_EQ(NoteToPeriod(std::numeric_limits<int32_t>::max(), 0, Linear), std::numeric_limits<int32_t>::min());
}

TEST(PitchTest, PeriodToFrequency) {
  struct Case {
    int32_t period;
    int32_t periodDelta;
    bool linear;
    uint32_t frequency;
  };
  const Case cases[] = {
      {4608, 0, Linear, 8363},
      {1712, 0, Amiga, 8363},
      // The offset raises the pitch in the linear table and lowers it in the Amiga table.
      {4608, 64, Linear, 8860},
      {4608, -64, Linear, 7894},
      {1712, 64, Amiga, 8061},
      {7680, 0, Linear, 523},
      {27392, 0, Amiga, 522},
      {65535, 0, Amiga, 218},
      {1, 0, Amiga, 14317456},
      // One octave down: the single-precision 1/768 puts the product just below 4181.5.
      {5376, 0, Linear, 4181},
      {3840, 0, Linear, 16726},
      // A sum with the offset that is not positive plays at the floor, in the linear table too.
      {0, 0, Linear, 40},
      {0, 0, Amiga, 40},
      {100, -100, Linear, 40},
      {100, -101, Amiga, 40},
      {-5, 0, Linear, 40},
      {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::min(), Amiga, 40},
      // The linear frequency saturates at 2^31 from pitch 13802 (4608 - 1 + 9195) on.
      {1, 9194, Linear, 2147271494},
      {1, 9195, Linear, 0x80000000u},
      {1, std::numeric_limits<int32_t>::max(), Linear, 0x80000000u},
      // Very low linear pitches round to 0 Hz.
      {1000000, 0, Linear, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "period " << c.period << " delta " << c.periodDelta << " linear " << c.linear);
    EXPECT_EQ(PeriodToFrequency(c.period, c.periodDelta, c.linear), c.frequency);
  }
}

TEST(PitchTest, FrequencyToStep) {
  struct Case {
    uint32_t frequency;
    uint64_t step;
  };
  const Case cases[] = {
      {8363, 0x2C9A485C},
      {40, 0x369D03},
      {48000, uint64_t{1} << 32},
      {96000, uint64_t{2} << 32},
      {14317456, 1281104276706},  // about 298.28 frames per output frame
      {0x80000000u, 0xAEC33E1F6715},
      {0, 0},
      {1, 89478},
  };
  for (const Case& c : cases) EXPECT_EQ(FrequencyToStep(c.frequency, 48000), c.step) << c.frequency << " Hz";
  EXPECT_EQ(FrequencyToStep(44100, 44100), uint64_t{1} << 32);
  EXPECT_EQ(FrequencyToStep(8363, 44100), 814485521u);  // 8363 x 2^32 / 44100, rounded down
}

TEST(PitchTest, NoteFortyEightPlaysAtTheReferenceFrequencyInBothTables) {
  for (bool linear : {Amiga, Linear}) {
    const int32_t period = NoteToPeriod(48, 0, linear);
    EXPECT_EQ(FrequencyToStep(PeriodToFrequency(period, 0, linear), 48000), 0x2C9A485Cu) << "linear " << linear;
  }
  // Notes from 189 on have Amiga period 0 and so play at the floor.
  EXPECT_EQ(PeriodToFrequency(NoteToPeriod(189, 0, Amiga), 0, Amiga), 40u);
  EXPECT_EQ(PeriodToFrequency(NoteToPeriod(188, 0, Amiga), 0, Amiga), 14317456u);
}

// The Windows and Linux builds use different exp2 implementations. Both give identical rounded
// powers as long as no reachable power lies within a few units in the last place of a rounding
// tie: check every power that can round to something between 0 and 2^31 against an
// extended-precision evaluation of the same double exponent.
TEST(PitchTest, EveryReachablePowerIsFarFromARoundingTie) {
  const double twelfth = std::bit_cast<float>(0x3DAAAAABu);
  const double linearUnit = std::bit_cast<float>(0x3AAAAAABu);
  static_assert(std::numeric_limits<long double>::digits >= 64, "needs an extended-precision long double");
  const auto check = [](long double exact, double rounded, const char* what, int64_t units) {
    const long double distanceToTie = std::fabs(exact - std::floor(exact) - 0.5L);
    EXPECT_GT(distanceToTie, 1e-13L * exact) << what << " " << units;
    EXPECT_EQ(std::nearbyint(exact), rounded) << what << " " << units;
  };
  for (int32_t note = -195; note <= 260; ++note) {
    const double x = static_cast<double>(132 - note) * twelfth;
    check(13.375L * std::exp2(static_cast<long double>(x)), AmigaBasePeriod(note), "note", note);
  }
  for (int32_t pitch = -768 * 15; pitch < 13802; ++pitch) {
    const double x = static_cast<double>(pitch) * linearUnit;
    // pitch = 4608 - period + periodDelta, with a period large enough to keep the sum positive
    const int32_t period = 100000;
    check(8363.0L * std::exp2(static_cast<long double>(x)), PeriodToFrequency(period, pitch - 4608 + period, Linear),
          "pitch", pitch);
  }
}

}  // namespace
