#include "player/synth/pitch.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace quandrel {

namespace {

// The octave fractions are these single-precision values, not exact 1/12 and 1/768: songs
// depend on the rounded results they give (linear period 5376 plays at 4181 Hz, not 4182).
constexpr float OneTwelfth = std::bit_cast<float>(0x3DAAAAABu);
constexpr float OneSevenHundredSixtyEighth = std::bit_cast<float>(0x3AAAAAABu);
static_assert(OneTwelfth == 1.0f / 12.0f && OneSevenHundredSixtyEighth == 1.0f / 768.0f);
static_assert(std::numeric_limits<double>::is_iec559, "the powers need IEEE double");

constexpr double AmigaFactor = 13.375;
constexpr int64_t AmigaTopNote = 132;     // the note whose base period is the factor itself
constexpr int64_t AmigaClock = 14317456;  // 1712 * 8363
constexpr int32_t LinearBasePeriod = 7680;
constexpr int64_t LinearReferencePeriod = 4608;
constexpr double ReferenceFrequency = 8363;
constexpr double FrequencyCeiling = 2147483648.0;  // 2^31

// factor * 2^(units * fraction), the exponent and the power in double, rounded half to even
// (the default rounding mode). Every reachable result lies far enough from a rounding tie that
// any faithful exp2 gives the same integer.
double ScaledPowerOfTwo(double factor, int64_t units, float fraction) {
  const double x = static_cast<double>(units) * static_cast<double>(fraction);
  return std::nearbyint(factor * std::exp2(x));
}

int32_t BasePeriod(int64_t note) {
  const double period = ScaledPowerOfTwo(AmigaFactor, AmigaTopNote - note, OneTwelfth);
  // Notes below -195 would exceed 32 bits; no song reaches them, so saturate rather than overflow.
  if (period >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(period);
}

}  // namespace

int32_t AmigaBasePeriod(int32_t note) { return BasePeriod(note); }

int32_t NoteToPeriod(int32_t note, int8_t finetune, bool linearTable) {
  if (linearTable) {
    // finetune / 2 truncates toward zero: -1 and 1 leave the period as it is.
    const int64_t period = LinearBasePeriod - int64_t{64} * note - finetune / 2;
    return static_cast<int32_t>(
        std::clamp<int64_t>(period, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
  }
  // The neighbour's period moves toward the finetune's direction, so the difference is never
  // positive and the result lies between two periods that fit 32 bits.
  const int64_t base = BasePeriod(note);
  const int64_t toNeighbour =
      finetune >= 0 ? BasePeriod(int64_t{note} + 1) - base : base - BasePeriod(int64_t{note} - 1);
  return static_cast<int32_t>(base + finetune * toNeighbour / 128);
}

uint32_t PeriodToFrequency(int32_t period, int32_t periodDelta, bool linearTable) {
  const int64_t effective = int64_t{period} + periodDelta;
  if (effective <= 0) return FloorFrequency;  // in the linear table too
  if (!linearTable) return static_cast<uint32_t>(AmigaClock / effective);
  const int64_t pitch = LinearReferencePeriod - period + periodDelta;
  const double frequency = ScaledPowerOfTwo(ReferenceFrequency, pitch, OneSevenHundredSixtyEighth);
  return frequency >= FrequencyCeiling ? 0x80000000u : static_cast<uint32_t>(frequency);
}

uint64_t FrequencyToStep(uint32_t frequency, uint32_t framesPerSecond) {
  return (uint64_t{frequency} << 32) / framesPerSecond;
}

}  // namespace quandrel
