#include "player/synth/mixer.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#define QUANDREL_MIX_AVX2 1
#endif

#include "player/model/song_model.h"

namespace quandrel {

namespace {

// Playback positions: 32.32 fixed point, whole frames in the high word (two's complement, so -1
// is a valid whole part), the fraction in the low word. Positions advance in unsigned arithmetic
// so that the additions are defined for any step; the whole part is read back as signed.
using Position = uint64_t;
constexpr uint32_t FractionBits = 32;
static_assert(std::endian::native == std::endian::little, "frames are read in pairs as little-endian words");
static_assert(sizeof(Voice::step) == 8 && sizeof(Voice::fraction) == 4 && sizeof(Voice::position) == 4);

Position PositionOf(const Voice& voice) {
  return (uint64_t{static_cast<uint32_t>(voice.position)} << FractionBits) | voice.fraction;
}

void SetPosition(Voice& voice, Position position) {
  voice.position = static_cast<int32_t>(static_cast<uint32_t>(position >> FractionBits));
  voice.fraction = static_cast<uint32_t>(position);
}

uint64_t Frames(int64_t whole) { return static_cast<uint64_t>(whole) << FractionBits; }

// The interpolated sample scaled by 64: 64 * s0 + (s1 - s0) * fraction / 2^32, the weight taken
// at 31 bits and the product at 64.
int64_t Interpolate(int32_t s0, int32_t s1, uint32_t fraction) {
  const int64_t weight = fraction >> 1;
  return 64 * int64_t{s0} + ((int64_t{s1 - s0} * weight) >> 25);
}

// t / 128, rounding down for t >= 0 and nearly toward zero below; truncated to the accumulator's
// 32 bits, in which the sums wrap.
// ((t >> 6) + (t < 0)) >> 1, written as one rounding addition: both give t / 128 rounded down
// for t >= 0 and, below 0, rounded down after adding 64.
uint32_t Scale(int64_t t) { return static_cast<uint32_t>((t + ((t >> 63) & 64)) >> 7); }

// The running state of one segment, kept in locals by the loops below.
struct Segment {
  Position position;
  uint64_t step;
  int32_t gainLeft;
  int32_t gainRight;
  int32_t deltaLeft;
  int32_t deltaRight;
};

int32_t AddGain(int32_t gain, int32_t delta) {
  return static_cast<int32_t>(static_cast<uint32_t>(gain) + static_cast<uint32_t>(delta));
}

// Mixes `count` frames without a test: the caller has bounded them by the boundary and the ramp.
// BelowZero: the positions may lie before frame 0 (a ping-pong turn at a loop starting at frame
// 0); frame 0 is read in place of the missing frames.
template <bool Backward, bool Ramp, bool BelowZero>
void MixFrames(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  Position position = segment.position;
  const uint64_t step = segment.step;
  int32_t gainLeft = segment.gainLeft;
  int32_t gainRight = segment.gainRight;
  for (uint32_t i = 0; i < count; ++i) {
    int32_t s0, s1;
    if constexpr (BelowZero) {
      const int32_t index = static_cast<int32_t>(static_cast<uint32_t>(position >> FractionBits));
      s0 = frames[std::max(index, 0)];
      s1 = frames[std::max(index + 1, 0)];
    } else {
      // Both frames in one 32-bit load: frames are little-endian 16-bit values.
      uint32_t pair;
      std::memcpy(&pair, frames + static_cast<uint32_t>(position >> FractionBits), sizeof pair);
      s0 = static_cast<int16_t>(pair);
      s1 = static_cast<int16_t>(pair >> 16);
    }
    const int64_t v = Interpolate(s0, s1, static_cast<uint32_t>(position));
    out[2 * i] += Scale(v * gainLeft);
    out[2 * i + 1] += Scale(v * gainRight);
    if constexpr (Ramp) {
      gainLeft = AddGain(gainLeft, segment.deltaLeft);
      gainRight = AddGain(gainRight, segment.deltaRight);
    }
    position = Backward ? position - step : position + step;
  }
  segment.position = position;
  segment.gainLeft = gainLeft;
  segment.gainRight = gainRight;
}

#if defined(__SSE2__)
// Four frames at a time with SSE2 (both builds have it), for a settled voice with gains in
// 0..32767, the same integer results as MixFrames. Returns the frames mixed, a multiple of 4;
// the caller mixes the rest. Only the two frames of each position are read, as in MixFrames.
//
// Interpolation: (s1 - s0) x w, 17 x 31 bits, is taken as |s1 - s0| x w in 64-bit lanes; the
// floor of a negative product is minus the ceiling of the positive one, so 2^25 - 1 is added
// before the shift for those lanes. Gains: with v = 128 vh + vl (vl in 0..127) and g >= 0,
// R(v g) = vh g + ((vl g + bias) >> 7), bias 64 for v < 0: both products are 16 x 16 bits
// (|vh| <= 16384), and the sum is R(v g) exactly, so the accumulator sums stay the same.
template <bool Backward>
uint32_t MixFramesSse2(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  Position position = segment.position;
  const uint64_t step = segment.step;
  const auto advance = [step](Position p) { return Backward ? p - step : p + step; };
  const uint32_t stepLow = static_cast<uint32_t>(step);
  const uint32_t first = static_cast<uint32_t>(position);
  const auto lane = [&](uint32_t k) {
    return static_cast<int32_t>(Backward ? first - k * stepLow : first + k * stepLow);
  };
  __m128i fractions = _mm_set_epi32(lane(3), lane(2), lane(1), lane(0));
  const __m128i fractionStep = _mm_set1_epi32(static_cast<int32_t>(Backward ? 0u - 4 * stepLow : 4 * stepLow));
  const __m128i gainLeft = _mm_set1_epi32(segment.gainLeft);  // high halves 0: 16 x 16-bit products
  const __m128i gainRight = _mm_set1_epi32(segment.gainRight);
  const __m128i evenLanes = _mm_set_epi32(0, -1, 0, -1);
  const __m128i ceilingBias = _mm_set1_epi32((1 << 25) - 1);
  const __m128i low7 = _mm_set1_epi32(127);
  const __m128i half = _mm_set1_epi32(64);

  const auto pairAt = [frames](Position p) {
    uint32_t pair;
    std::memcpy(&pair, frames + static_cast<uint32_t>(p >> FractionBits), sizeof pair);
    return _mm_cvtsi32_si128(static_cast<int32_t>(pair));
  };
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m128i p0 = pairAt(position);
    position = advance(position);
    const __m128i p1 = pairAt(position);
    position = advance(position);
    const __m128i p2 = pairAt(position);
    position = advance(position);
    const __m128i p3 = pairAt(position);
    position = advance(position);
    const __m128i pairs = _mm_unpacklo_epi64(_mm_unpacklo_epi32(p0, p1), _mm_unpacklo_epi32(p2, p3));

    const __m128i s0 = _mm_srai_epi32(_mm_slli_epi32(pairs, 16), 16);
    const __m128i difference = _mm_sub_epi32(_mm_srai_epi32(pairs, 16), s0);
    const __m128i negative = _mm_srai_epi32(difference, 31);
    const __m128i magnitude = _mm_sub_epi32(_mm_xor_si128(difference, negative), negative);
    const __m128i weight = _mm_srli_epi32(fractions, 1);
    const __m128i rounding = _mm_and_si128(negative, ceilingBias);
    __m128i even = _mm_mul_epu32(magnitude, weight);
    __m128i odd = _mm_mul_epu32(_mm_srli_epi64(magnitude, 32), _mm_srli_epi64(weight, 32));
    even = _mm_srli_epi64(_mm_add_epi64(even, _mm_and_si128(rounding, evenLanes)), 25);
    odd = _mm_srli_epi64(_mm_add_epi64(odd, _mm_srli_epi64(rounding, 32)), 25);
    const __m128i shifted = _mm_or_si128(even, _mm_slli_epi64(odd, 32));
    const __m128i interpolated = _mm_sub_epi32(_mm_xor_si128(shifted, negative), negative);
    const __m128i v = _mm_add_epi32(_mm_slli_epi32(s0, 6), interpolated);

    const __m128i high = _mm_srai_epi32(v, 7);
    const __m128i low = _mm_and_si128(v, low7);
    const __m128i bias = _mm_and_si128(_mm_srai_epi32(v, 31), half);
    const __m128i left = _mm_add_epi32(_mm_madd_epi16(high, gainLeft),
                                       _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(low, gainLeft), bias), 7));
    const __m128i right = _mm_add_epi32(_mm_madd_epi16(high, gainRight),
                                        _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(low, gainRight), bias), 7));

    __m128i* sums = reinterpret_cast<__m128i*>(out + 2 * i);
    _mm_storeu_si128(sums, _mm_add_epi32(_mm_loadu_si128(sums), _mm_unpacklo_epi32(left, right)));
    _mm_storeu_si128(sums + 1, _mm_add_epi32(_mm_loadu_si128(sums + 1), _mm_unpackhi_epi32(left, right)));
    fractions = _mm_add_epi32(fractions, fractionStep);
  }
  segment.position = position;
  return i;
}
#endif

#if defined(QUANDREL_MIX_AVX2)
int32_t PairAt(const int16_t* frames, Position position) {
  int32_t pair;
  std::memcpy(&pair, frames + static_cast<uint32_t>(position >> FractionBits), sizeof pair);
  return pair;
}

// The frame pairs at four successive positions.
template <bool Backward>
__attribute__((target("avx2"))) inline __m128i FourPairs(const int16_t* frames, Position& position, uint64_t step) {
  const auto advance = [step](Position p) { return Backward ? p - step : p + step; };
  __m128i four = _mm_cvtsi32_si128(PairAt(frames, position));
  position = advance(position);
  four = _mm_insert_epi32(four, PairAt(frames, position), 1);
  position = advance(position);
  four = _mm_insert_epi32(four, PairAt(frames, position), 2);
  position = advance(position);
  four = _mm_insert_epi32(four, PairAt(frames, position), 3);
  position = advance(position);
  return four;
}

// MixFramesSse2 eight frames at a time, on CPUs with AVX2 (chosen at run time): the same lanes,
// each computed as there. Returns the frames mixed, a multiple of 8.
template <bool Backward>
__attribute__((target("avx2"))) uint32_t MixFramesAvx2(const int16_t* frames, Segment& segment, uint32_t* out,
                                                       uint32_t count) {
  Position position = segment.position;
  const uint64_t step = segment.step;
  const uint32_t stepLow = static_cast<uint32_t>(step);
  const uint32_t first = static_cast<uint32_t>(position);
  int32_t lanes[8];
  for (uint32_t k = 0; k < 8; ++k)
    lanes[k] = static_cast<int32_t>(Backward ? first - k * stepLow : first + k * stepLow);
  __m256i fractions = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lanes));
  const __m256i fractionStep = _mm256_set1_epi32(static_cast<int32_t>(Backward ? 0u - 8 * stepLow : 8 * stepLow));
  const __m256i gainLeft = _mm256_set1_epi32(segment.gainLeft);
  const __m256i gainRight = _mm256_set1_epi32(segment.gainRight);
  const __m256i evenLanes = _mm256_set_epi32(0, -1, 0, -1, 0, -1, 0, -1);
  const __m256i ceilingBias = _mm256_set1_epi32((1 << 25) - 1);
  const __m256i low7 = _mm256_set1_epi32(127);
  const __m256i half = _mm256_set1_epi32(64);

  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m128i firstPairs = FourPairs<Backward>(frames, position, step);
    const __m128i lastPairs = FourPairs<Backward>(frames, position, step);
    const __m256i pairs = _mm256_inserti128_si256(_mm256_castsi128_si256(firstPairs), lastPairs, 1);

    const __m256i s0 = _mm256_srai_epi32(_mm256_slli_epi32(pairs, 16), 16);
    const __m256i difference = _mm256_sub_epi32(_mm256_srai_epi32(pairs, 16), s0);
    const __m256i negative = _mm256_srai_epi32(difference, 31);
    const __m256i magnitude = _mm256_sub_epi32(_mm256_xor_si256(difference, negative), negative);
    const __m256i weight = _mm256_srli_epi32(fractions, 1);
    const __m256i rounding = _mm256_and_si256(negative, ceilingBias);
    __m256i even = _mm256_mul_epu32(magnitude, weight);
    __m256i odd = _mm256_mul_epu32(_mm256_srli_epi64(magnitude, 32), _mm256_srli_epi64(weight, 32));
    even = _mm256_srli_epi64(_mm256_add_epi64(even, _mm256_and_si256(rounding, evenLanes)), 25);
    odd = _mm256_srli_epi64(_mm256_add_epi64(odd, _mm256_srli_epi64(rounding, 32)), 25);
    const __m256i shifted = _mm256_or_si256(even, _mm256_slli_epi64(odd, 32));
    const __m256i interpolated = _mm256_sub_epi32(_mm256_xor_si256(shifted, negative), negative);
    const __m256i v = _mm256_add_epi32(_mm256_slli_epi32(s0, 6), interpolated);

    const __m256i high = _mm256_srai_epi32(v, 7);
    const __m256i low = _mm256_and_si256(v, low7);
    const __m256i bias = _mm256_and_si256(_mm256_srai_epi32(v, 31), half);
    const __m256i left =
        _mm256_add_epi32(_mm256_madd_epi16(high, gainLeft),
                         _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, gainLeft), bias), 7));
    const __m256i right =
        _mm256_add_epi32(_mm256_madd_epi16(high, gainRight),
                         _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(low, gainRight), bias), 7));

    // The unpacks interleave within each 128-bit half: frames 0, 1, 4, 5 and 2, 3, 6, 7.
    const __m256i first4 = _mm256_unpacklo_epi32(left, right);
    const __m256i last4 = _mm256_unpackhi_epi32(left, right);
    __m256i* sums = reinterpret_cast<__m256i*>(out + 2 * i);
    _mm256_storeu_si256(sums,
                        _mm256_add_epi32(_mm256_loadu_si256(sums), _mm256_permute2x128_si256(first4, last4, 0x20)));
    _mm256_storeu_si256(sums + 1,
                        _mm256_add_epi32(_mm256_loadu_si256(sums + 1), _mm256_permute2x128_si256(first4, last4, 0x31)));
    fractions = _mm256_add_epi32(fractions, fractionStep);
  }
  segment.position = position;
  return i;
}

#if defined(QUANDREL_MIXER_WITHOUT_AVX2)
const bool HasAvx2 = false;  // a test build: the forms a CPU without AVX2 runs
#else
// Read once at start-up; __builtin_cpu_init first, as this may run before other constructors.
bool DetectAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}
const bool HasAvx2 = DetectAvx2();
#endif
#endif

template <bool Backward, bool Ramp>
void MixFramesFrom(const int16_t* frames, Segment& segment, uint32_t* out, uint32_t count) {
  if (!Ramp && segment.gainLeft == 0 && segment.gainRight == 0) {
    // Silent (the old voice after a hand-over): only the position moves, as count steps would.
    const uint64_t distance = segment.step * count;
    segment.position = Backward ? segment.position - distance : segment.position + distance;
    return;
  }
  const int64_t signedPosition = static_cast<int64_t>(segment.position);
  if (!Backward && signedPosition < 0) {
    // Forward from before frame 0: only the frames still before it need the clamped reads.
    const uint64_t beforeZero = static_cast<uint64_t>(-signedPosition);
    const uint64_t clamped = std::min<uint64_t>(count, beforeZero / segment.step + (beforeZero % segment.step != 0));
    MixFrames<false, Ramp, true>(frames, segment, out, static_cast<uint32_t>(clamped));
    out += 2 * clamped;
    count -= static_cast<uint32_t>(clamped);
  }
#if defined(__SSE2__)
  if (!Ramp && segment.gainLeft >= 0 && segment.gainLeft <= 32767 && segment.gainRight >= 0 &&
      segment.gainRight <= 32767) {
#if defined(QUANDREL_MIX_AVX2)
    if (HasAvx2) {
      const uint32_t wide = MixFramesAvx2<Backward>(frames, segment, out, count);
      out += 2 * wide;
      count -= wide;
    }
#endif
    const uint32_t done = MixFramesSse2<Backward>(frames, segment, out, count);
    out += 2 * done;
    count -= done;
  }
#endif
  MixFrames<Backward, Ramp, false>(frames, segment, out, count);
}

// A new ramp toward the targets when none runs or the targets changed; a ramp in progress with
// unchanged targets goes on.
void SetUpRamp(Voice& voice) {
  const uint32_t packed = voice.targetLeft * 65536u + voice.targetRight;
  if (voice.rampFrames != 0 && packed == voice.rampTargets) return;
  // The shift rounds toward minus infinity, so a ramp ends up to 127 units short of a rising
  // target or past a falling one; the next set-up then finds deltas of 0.
  const auto delta = [](uint32_t target, int32_t gain) {
    return static_cast<int32_t>((int64_t{target} * RampFrames - gain) >> 7);
  };
  static_assert(RampFrames == 1 << 7);
  voice.rampTargets = packed;
  voice.rampDeltaRight = delta(voice.targetRight, voice.gainRight);
  voice.rampDeltaLeft = delta(voice.targetLeft, voice.gainLeft);
  voice.rampFrames = (voice.rampDeltaRight != 0 || voice.rampDeltaLeft != 0) ? RampFrames : 0;
}

// Ping-pong turn of a voice that has reached a loop boundary: the 32.32 position mirrors about
// the boundary less 2^-32 frame, and keeps mirroring at the other end while it lies outside the
// loop (steps longer than the loop). The mirrors repeat with period 2 * loop length, so the
// final position is found with one remainder rather than turn after turn.
void TurnPingPong(Voice& voice, int64_t loopStart, int64_t loopEnd) {
  const Position position = PositionOf(voice);
  const uint64_t span = Frames(loopEnd - loopStart);
  const uint64_t start = Frames(loopStart);
  const uint64_t end = Frames(loopEnd);
  Position turned;
  if (!voice.backwards) {
    const uint64_t past = (position - end) % (2 * span);  // the position lies at or past the end
    voice.backwards = past < span ? 1 : 0;
    turned = past < span ? end - 1 - past : start + (past - span);
  } else {
    const uint64_t below = start - position;  // the position lies at or before the start
    if (below == 0) {
      voice.backwards = 0;
      turned = start - 1;  // position start - 1, fraction 0xFFFFFFFF; -1 for a loop from frame 0
    } else {
      const uint64_t past = (below - 1) % (2 * span);
      voice.backwards = past < span ? 0 : 1;
      turned = past < span ? start + past : end + span - 1 - past;
    }
  }
  SetPosition(voice, turned);
}

// Boundary handling. Returns false when the voice stopped.
bool CrossBoundary(Voice& voice, const SampleHeader& sample) {
  const int64_t loopStart = sample.loopStart;
  const int64_t loopLength = sample.loopLength;
  const int64_t loopEnd = loopStart + loopLength;
  // A loop of length 0 breaks the loader's invariants; it plays as no loop rather than divide by 0.
  if (sample.loopMode == LoopForward && loopLength > 0) {
    const int64_t position = voice.position;
    voice.position = static_cast<int32_t>(position > loopEnd ? loopStart + (position - loopEnd) % loopLength
                                                             : std::max<int64_t>(position - loopLength, 0));
    return true;
  }
  if (sample.loopMode == LoopPingPong && loopLength > 0) {
    TurnPingPong(voice, loopStart, loopEnd);
    return true;
  }
  voice.sample = nullptr;
  voice.position = 0;
  voice.fraction = 0;
  return false;
}

void MixVoice(Voice& voice, uint32_t* out, uint32_t frameCount) {
  const SampleHeader& sample = *voice.sample;
  const int64_t loopStart = sample.loopStart;
  const int64_t loopEnd = loopStart + sample.loopLength;
  uint32_t framesLeft = frameCount;
  while (framesLeft > 0) {
    // Distance to the boundary in 32.32. The whole parts differ by less than 2^32 (lengths are
    // below 2^22, positions 32-bit), so the shifted difference fits 64 bits.
    const int64_t whole = voice.position;
    uint64_t distance;
    if (!voice.backwards) {
      const int64_t boundary = whole < loopEnd ? loopEnd : int64_t{sample.length};
      if (boundary < whole || (boundary == whole && voice.fraction != 0)) return;  // beyond it
      distance = Frames(boundary - whole) - voice.fraction;
    } else {
      // Only a ping-pong turn makes a voice play backward, and it leaves the voice inside the
      // loop; anything else would read past the loop end and is treated as beyond the boundary.
      if (whole < loopStart || whole >= loopEnd) return;
      distance = Frames(whole - loopStart) + voice.fraction;
    }
    if (voice.step / 32 == 0) voice.step = MinimumStep;
    const uint64_t step = voice.step;
    const uint64_t toBoundary = distance / step + (distance % step != 0 ? 1 : 0);

    if (toBoundary > 0) {
      const bool reached = toBoundary <= framesLeft;
      const uint32_t n = reached ? static_cast<uint32_t>(toBoundary) : framesLeft;
      SetUpRamp(voice);
      const bool ramp = voice.rampFrames != 0;
      const uint32_t count = ramp ? std::min<uint32_t>(n, voice.rampFrames) : n;

      Segment segment{PositionOf(voice),   step, voice.gainLeft, voice.gainRight, voice.rampDeltaLeft,
                      voice.rampDeltaRight};
      const int16_t* frames = sample.frames;
      if (voice.backwards) {
        ramp ? MixFramesFrom<true, true>(frames, segment, out, count)
             : MixFramesFrom<true, false>(frames, segment, out, count);
      } else {
        ramp ? MixFramesFrom<false, true>(frames, segment, out, count)
             : MixFramesFrom<false, false>(frames, segment, out, count);
      }
      SetPosition(voice, segment.position);
      voice.gainLeft = segment.gainLeft;
      voice.gainRight = segment.gainRight;
      out += 2 * count;
      framesLeft -= count;

      if (ramp) {
        voice.rampFrames = static_cast<uint16_t>(voice.rampFrames - count);
        if (voice.rampFrames == 0) {
          voice.rampDeltaLeft = 0;
          voice.rampDeltaRight = 0;
          if (count < n) continue;  // the ramp ended before the boundary or the run's end
        }
      }
      if (!reached) return;
    }
    if (!CrossBoundary(voice, sample)) return;
  }
}

}  // namespace

void MixVoices(Voice* voices, uint32_t voiceCount, int32_t* out, uint32_t frameCount) {
  // The accumulator's words are added as unsigned, so that the sums wrap as defined.
  uint32_t* const sums = reinterpret_cast<uint32_t*>(out);
  for (uint32_t i = 0; i < voiceCount; ++i) {
    if (voices[i].sample != nullptr) MixVoice(voices[i], sums, frameCount);
  }
}

}  // namespace quandrel
