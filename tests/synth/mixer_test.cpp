#include "player/synth/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "tests/synth/reference_mixer.h"
#include "tests/synth/sample_fixture.h"

namespace {

using quandrel::LoopForward;
using quandrel::LoopPingPong;
using quandrel::MixVoices;
using quandrel::OutputRate;
using quandrel::OutputRateOf;
using quandrel::SampleHeader;
using quandrel::StandardRate;
using quandrel::Voice;
using quandrel::testing::SampleFixture;

constexpr uint64_t One = uint64_t{1} << 32;  // 1.0 frames in 32.32
constexpr uint64_t Half = One / 2;
constexpr uint64_t Quarter = One / 4;

// A playing voice at a settled gain: both targets `target`, both gains target x 128, no ramp.
// With target 1 every output frame is exactly 64 x the interpolated sample.
Voice SettledVoice(const SampleHeader& sample, uint32_t target, uint64_t step, int32_t position = 0,
                   uint32_t fraction = 0) {
  Voice v{};
  v.sample = &sample;
  v.targetLeft = v.targetRight = target;
  v.gainLeft = v.gainRight = static_cast<int32_t>(target * 128);
  v.step = step;
  v.position = position;
  v.fraction = fraction;
  return v;
}

std::vector<int32_t> Mix(std::vector<Voice>& voices, uint32_t frames) {
  std::vector<int32_t> out(2 * frames, 0);
  MixVoices(voices.data(), static_cast<uint32_t>(voices.size()), out.data(), frames, StandardRate);
  return out;
}

std::vector<int32_t> Mix(Voice& voice, uint32_t frames) {
  std::vector<int32_t> out(2 * frames, 0);
  MixVoices(&voice, 1, out.data(), frames, StandardRate);
  return out;
}

std::vector<int16_t> Ramp(uint32_t length) {
  std::vector<int16_t> data(length);
  for (uint32_t i = 0; i < length; ++i) data[i] = static_cast<int16_t>(static_cast<int32_t>(i * 37 % 2001) - 1000);
  return data;
}

std::vector<int16_t> Constant(uint32_t length, int16_t value) { return std::vector<int16_t>(length, value); }

TEST(MixerTest, SampleWithoutLoopAtStepOnePlaysEachFrameOnceThenStops) {
  const SampleFixture sample(Ramp(1000));
  Voice voice = SettledVoice(sample.header(), 1, One);
  const std::vector<int32_t> out = Mix(voice, 1100);
  for (uint32_t i = 0; i < 1000; ++i) {
    ASSERT_EQ(out[2 * i], 64 * sample.frame(i)) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], 64 * sample.frame(i)) << "frame " << i;
  }
  for (uint32_t i = 1000; i < 1100; ++i) ASSERT_EQ(out[2 * i], 0) << "frame " << i;
  EXPECT_EQ(voice.sample, nullptr);
  EXPECT_EQ(voice.position, 0);
  EXPECT_EQ(voice.fraction, 0u);
}

TEST(MixerTest, SampleWithoutLoopAtHalfStepInterpolatesMeans) {
  const SampleFixture sample(Ramp(1000));
  Voice voice = SettledVoice(sample.header(), 1, Half);
  const std::vector<int32_t> out = Mix(voice, 2100);
  for (uint32_t i = 0; i < 2000; ++i) {
    const int32_t s0 = sample.frame(i / 2);
    const int32_t s1 = sample.frame(i / 2 + 1);  // the zero behind the last frame for i = 1999
    ASSERT_EQ(out[2 * i], i % 2 == 0 ? 64 * s0 : 64 * s0 + 32 * (s1 - s0)) << "frame " << i;
  }
  EXPECT_EQ(out[2 * 1999], 32 * sample.frame(999));
  EXPECT_EQ(out[2 * 2000], 0);
  EXPECT_EQ(voice.sample, nullptr);
}

// Output = R(v x gain) with R(t) = ((t >> 6) + (t < 0)) >> 1: a settled voice (target the gain
// rounded up to 128ths, so no ramp starts) on frames 0, s1 at a fraction of 2^26 gives v = s1.
TEST(MixerTest, ProductsRoundDownAboveZeroAndNearlyTowardZeroBelow) {
  struct Case {
    int16_t s0;
    int16_t s1;
    uint32_t fraction;
    int32_t gain;
    int32_t expected;
  };
  const Case cases[] = {
      {0, -1, 1u << 26, 64, 0},
      {0, -1, 1u << 26, 65, -1},
      {0, -1, 1u << 26, 129, -1},
      {0, -1, 1u << 26, 193, -2},
      {0, 1, 1u << 26, 127, 0},
      {0, 1, 1u << 26, 128, 1},
      {0, 1, 1u << 26, 255, 1},
      {0, 1, 1u << 26, 256, 2},
      // The interpolation rounds down too: the least step toward a lower frame gives v = -1.
      {0, 1, (1u << 26) - 2, 16256, 0},
      {0, -1, 2, 16256, -127},
      {32767, 0, 0, 16256, 266330176},  // full scale at full volume
      {-32768, 0, 0, 16256, -266338304},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "s1 " << c.s1 << " gain " << c.gain);
    const SampleFixture sample({c.s0, c.s1, 0, 0});
    const uint32_t target = static_cast<uint32_t>((c.gain + 127) / 128);
    Voice voice = SettledVoice(sample.header(), target, 1, 0, c.fraction);
    voice.gainLeft = voice.gainRight = c.gain;
    const std::vector<int32_t> out = Mix(voice, 1);
    EXPECT_EQ(voice.rampFrames, 0);
    EXPECT_EQ(out[0], c.expected);
    EXPECT_EQ(out[1], c.expected);
  }
}

TEST(MixerTest, NewRampRisesOverOneHundredTwentyEightFramesWithinOneRun) {
  const SampleFixture sample(Constant(5000, 1000));
  Voice voice = SettledVoice(sample.header(), 0, One);
  voice.targetLeft = 127;  // right stays at 0
  const std::vector<int32_t> out = Mix(voice, 1000);
  for (uint32_t i = 0; i < 1000; ++i) {
    const int64_t gain = 127 * int64_t{std::min<uint32_t>(i, 128)};  // the frame uses the gain before the step
    ASSERT_EQ(out[2 * i], 64000 * gain / 128) << "frame " << i;
    ASSERT_EQ(out[2 * i + 1], 0) << "frame " << i;
  }
  EXPECT_EQ(voice.gainLeft, 16256);
  EXPECT_EQ(voice.gainRight, 0);
  EXPECT_EQ(voice.rampFrames, 0);
  EXPECT_EQ(voice.rampDeltaLeft, 0);
  EXPECT_EQ(voice.rampTargets, 127u * 65536);
  EXPECT_EQ(voice.position, 1000);
}

TEST(MixerTest, TargetChangeDuringARampRestartsAFullRampFromTheCurrentGain) {
  const SampleFixture sample(Constant(5000, 1000));
  Voice voice = SettledVoice(sample.header(), 0, One);
  voice.targetLeft = voice.targetRight = 127;
  Mix(voice, 50);
  ASSERT_EQ(voice.gainLeft, 50 * 127);
  ASSERT_EQ(voice.rampFrames, 78);

  voice.targetLeft = voice.targetRight = 0;
  Mix(voice, 1);
  EXPECT_EQ(voice.rampFrames, 127);
  EXPECT_EQ(voice.rampDeltaLeft, -50);  // -6350 / 128 rounded toward minus infinity
  EXPECT_EQ(voice.gainLeft, 6300);

  // The falling ramp overshoots by the rounding and then stays: no further ramp starts.
  Mix(voice, 127 + 10);
  EXPECT_EQ(voice.gainLeft, 6350 - 128 * 50);
  EXPECT_EQ(voice.rampFrames, 0);
  EXPECT_EQ(voice.rampDeltaLeft, 0);
}

// A ramp lasts 8/3 ms at every rate, each frame moving a gain by the delta or one unit more, and
// from a settled gain it ends on the target: a faded voice falls silent for good. Mixed in one
// run, the sums are those of runs of one frame.
TEST(MixerTest, RampsLastAsLongAtEveryRateAndEndOnTheirTargets) {
  const struct {
    uint32_t rate;
    uint32_t rampFrames;
  } cases[] = {{48000, 128}, {44100, 118}, {22050, 59}, {8000, 21}, {96000, 256}, {192000, 512}};
  const SampleFixture sample(Constant(2000, 1000));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz");
    const OutputRate rate = OutputRateOf(c.rate);
    ASSERT_EQ(rate.rampFrames, c.rampFrames);
    Voice stepped = SettledVoice(sample.header(), 100, One);
    stepped.gainRight = 37 * 128;
    stepped.targetLeft = 0;    // falls by 12800 units
    stepped.targetRight = 90;  // rises by 6784
    Voice whole = stepped;
    std::vector<int32_t> frameByFrame(2 * (c.rampFrames + 4));
    for (uint32_t i = 0; i < c.rampFrames + 4; ++i) {
      const int32_t left = stepped.gainLeft, right = stepped.gainRight;
      MixVoices(&stepped, 1, frameByFrame.data() + 2 * i, 1, rate);
      const int32_t downBy = left - stepped.gainLeft, upBy = stepped.gainRight - right;
      if (i < c.rampFrames) {
        const auto frames = static_cast<int32_t>(c.rampFrames);
        EXPECT_TRUE(downBy == 12800 / frames || downBy == 12800 / frames + 1) << "frame " << i;
        EXPECT_TRUE(upBy == 6784 / frames || upBy == 6784 / frames + 1) << "frame " << i;
      } else {
        EXPECT_EQ(downBy | upBy, 0) << "frame " << i;
      }
    }
    EXPECT_EQ(stepped.gainLeft, 0);
    EXPECT_EQ(stepped.gainRight, 90 * 128);
    std::vector<int32_t> once(2 * (c.rampFrames + 4));
    MixVoices(&whole, 1, once.data(), c.rampFrames + 4, rate);
    EXPECT_EQ(once, frameByFrame);

    whole.targetRight = 0;
    MixVoices(&whole, 1, once.data(), c.rampFrames, rate);
    EXPECT_EQ(whole.gainLeft | whole.gainRight | whole.rampFrames, 0);
    EXPECT_FALSE(quandrel::Audible(whole));
  }
}

TEST(MixerTest, GainNotAMultipleOf128EndsItsRampPastAFallingTarget) {
  const SampleFixture sample(Constant(5000, 0));
  Voice voice = SettledVoice(sample.header(), 0, One);
  voice.gainLeft = voice.gainRight = 100;
  Mix(voice, 300);
  EXPECT_EQ(voice.gainLeft, -28);
  EXPECT_EQ(voice.rampFrames, 0);
}

TEST(MixerTest, SettledVoiceStartsNoRamp) {
  const SampleFixture sample(Constant(5000, 7));
  Voice voice = SettledVoice(sample.header(), 90, One);
  const std::vector<int32_t> out = Mix(voice, 300);
  EXPECT_EQ(voice.rampFrames, 0);
  EXPECT_EQ(voice.gainLeft, 90 * 128);
  EXPECT_EQ(out[0], out[2 * 299]);
}

// A voice that reaches a boundary in one frame, from a start position and step.
struct BoundaryCase {
  const char* name;
  uint8_t loopMode;
  uint32_t loopStart;
  uint32_t loopLength;
  uint8_t backwards;
  int32_t position;
  uint32_t fraction;
  uint64_t step;
  // after one output frame
  int32_t expectedPosition;
  uint32_t expectedFraction;
  uint8_t expectedBackwards;
};

constexpr uint32_t Point3 = 0x4CCCCCCC;  // about 0.3 frame

TEST(MixerTest, BoundariesOfLoops) {
  const BoundaryCase cases[] = {
      {"forward wrap of 163.3", LoopForward, 100, 50, 0, 149, 0, 14 * One + Point3, 113, Point3, 0},
      {"forward wrap of exactly 150.0", LoopForward, 100, 50, 0, 149, 0, One, 100, 0, 0},
      {"forward wrap of a step longer than the loop", LoopForward, 100, 50, 0, 149, 0, 120 * One, 119, 0, 0},
      {"ping-pong turn of 20.25", LoopPingPong, 10, 10, 0, 19, 0x80000000, 3 * Quarter, 19, 0xBFFFFFFF, 1},
      {"ping-pong turn of 9.75", LoopPingPong, 10, 10, 1, 10, 0x80000000, 3 * Quarter, 10, 0x3FFFFFFF, 0},
      {"ping-pong turn of exactly 20.0", LoopPingPong, 10, 10, 0, 19, 0, One, 19, 0xFFFFFFFF, 1},
      {"ping-pong turn of exactly 10.0", LoopPingPong, 10, 10, 1, 11, 0, One, 9, 0xFFFFFFFF, 0},
      // 44.5 turns to -4.5, then 24.5, then 15.5, each less 2^-32 for every turn.
      {"ping-pong step longer than the loop", LoopPingPong, 10, 10, 0, 19, 0x80000000, 25 * One, 15, 0x7FFFFFFF, 1},
      {"ping-pong step two loops long", LoopPingPong, 10, 10, 0, 19, 0x80000000, 21 * One, 19, 0x7FFFFFFF, 1},
      // 50.5 turns four times and ends moving forward from 10.5.
      {"ping-pong step three loops long", LoopPingPong, 10, 10, 0, 19, 0x80000000, 31 * One, 10, 0x80000000, 0},
      {"ping-pong from frame 0: -0.25", LoopPingPong, 0, 10, 1, 0, 0x40000000, Half, 0, 0x3FFFFFFF, 0},
      {"ping-pong from frame 0: exactly 0.0", LoopPingPong, 0, 10, 1, 1, 0, One, -1, 0xFFFFFFFF, 0},
      {"ping-pong on a 1-frame loop", LoopPingPong, 5, 1, 0, 5, 0, 7 * One + Half, 5, 0x7FFFFFFF, 1},
  };
  for (const BoundaryCase& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleFixture sample(Ramp(200), c.loopMode, c.loopStart, c.loopLength);
    Voice voice = SettledVoice(sample.header(), 1, c.step, c.position, c.fraction);
    voice.backwards = c.backwards;
    Mix(voice, 1);
    EXPECT_EQ(voice.position, c.expectedPosition);
    EXPECT_EQ(voice.fraction, c.expectedFraction);
    EXPECT_EQ(voice.backwards, c.expectedBackwards);
    EXPECT_EQ(voice.sample, &sample.header());
  }
}

TEST(MixerTest, PingPongFromFrameZeroBouncesForEver) {
  const SampleFixture sample(Ramp(20), LoopPingPong, 0, 10);
  Voice voice = SettledVoice(sample.header(), 1, Half);
  int turns = 0;
  uint8_t direction = 0;
  for (int i = 0; i < 2000; ++i) {
    Mix(voice, 1);
    ASSERT_EQ(voice.sample, &sample.header());
    ASSERT_GE(voice.position, -1);
    ASSERT_LT(voice.position, 10);
    if (voice.backwards != direction) ++turns;
    direction = voice.backwards;
  }
  EXPECT_EQ(turns, 2000 / 20);  // one turn every 10 frames of loop, at 2 output frames per frame
}

// After a backward pass that ends exactly on frame 0 the voice sits 2^-32 before frame 0 and
// the next frame would interpolate from a frame -1 that does not exist: frame 0 stands in for it,
// so that frame plays frame 0 itself.
TEST(MixerTest, FrameBeforeZeroReadsFrameZero) {
  const SampleFixture sample({-3000, 1000, 2000, 3000}, LoopPingPong, 0, 4);
  Voice voice = SettledVoice(sample.header(), 1, One, 1);
  voice.backwards = 1;
  const std::vector<int32_t> out = Mix(voice, 3);
  EXPECT_EQ(out[0], 64 * 1000);
  EXPECT_EQ(out[2], 64 * -3000);  // frame -1 (fraction 0xFFFFFFFF) toward frame 0
  EXPECT_EQ(out[4], 64 * -3000 + ((int64_t{4000} * 0x7FFFFFFF) >> 25));
  EXPECT_EQ(voice.position, 1);
  EXPECT_EQ(voice.fraction, 0xFFFFFFFFu);
  EXPECT_EQ(voice.backwards, 0);
}

TEST(MixerTest, VoicesStopAtTheirEnd) {
  struct Case {
    const char* name;
    uint32_t length;
    uint8_t loopMode;
    uint32_t loopStart;
    uint32_t loopLength;
    uint32_t framesPlayed;
  };
  const Case cases[] = {
      {"empty sample", 0, 0, 0, 0, 0},
      {"one frame", 1, 0, 0, 0, 1},
      {"loop mode 3 ends at the loop end", 100, 3, 20, 30, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const SampleFixture sample(Constant(c.length, 500), c.loopMode, c.loopStart, c.loopLength);
    Voice voice = SettledVoice(sample.header(), 1, One);
    const std::vector<int32_t> out = Mix(voice, 200);
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(out[2 * i], i < c.framesPlayed ? 64 * 500 : 0) << "frame " << i;
    EXPECT_EQ(voice.sample, nullptr);
  }
  quandrel::SongModel song;
  quandrel::ResetEmptySample(song);
  Voice voice = SettledVoice(song.emptySample, 1, 0);
  Mix(voice, 1);
  EXPECT_EQ(voice.sample, nullptr);
}

TEST(MixerTest, VoiceBeyondItsBoundaryMixesNothingAndKeepsItsState) {
  const SampleFixture sample(Ramp(100));
  Voice voice = SettledVoice(sample.header(), 1, 0, 150, 5);
  const Voice before = voice;
  const std::vector<int32_t> out = Mix(voice, 10);
  EXPECT_EQ(out, std::vector<int32_t>(20, 0));
  EXPECT_EQ(voice.position, before.position);
  EXPECT_EQ(voice.fraction, before.fraction);
  EXPECT_EQ(voice.step, 0u);
  EXPECT_EQ(voice.sample, before.sample);
}

TEST(MixerTest, StepsTooSmallBecomeFortyHertz) {
  const SampleFixture sample(Ramp(100));
  for (uint64_t step : {uint64_t{0}, uint64_t{31}}) {
    Voice voice = SettledVoice(sample.header(), 1, step);
    Mix(voice, 10);
    EXPECT_EQ(voice.step, 0x369D00u);
    EXPECT_EQ(voice.fraction, 10 * 0x369D00u);
  }
  Voice voice = SettledVoice(sample.header(), 1, 32);
  Mix(voice, 10);
  EXPECT_EQ(voice.step, 32u);
}

TEST(MixerTest, RunOfOneFrameMixesOneFramePerVoice) {
  const SampleFixture a(Constant(100, 100));
  const SampleFixture b(Constant(100, -30));
  std::vector<Voice> voices = {SettledVoice(a.header(), 1, One), Voice{}, SettledVoice(b.header(), 2, Half)};
  std::vector<int32_t> out(6, 0);
  MixVoices(voices.data(), 3, out.data(), 1, StandardRate);
  EXPECT_EQ(out[0], 64 * 100 + 2 * 64 * -30);
  EXPECT_EQ(out[1], 64 * 100 + 2 * 64 * -30);
  EXPECT_EQ(out[2], 0);
  EXPECT_EQ(voices[0].position, 1);
  EXPECT_EQ(voices[2].fraction, 0x80000000u);
  EXPECT_EQ(voices[1].sample, nullptr);
}

// The fading voice either was handed over (then it stops once silent) or is a channel's own
// voice turned down to 0 (then it moves on in step, as its volume may rise again).
TEST(MixerTest, HandOverFadesOneVoiceOutWhileTheOtherFadesIn) {
  const SampleFixture sample(Constant(1000, 10), LoopForward, 0, 1000);
  for (const uint8_t handedOver : {0, 1}) {
    std::vector<Voice> pair = {SettledVoice(sample.header(), 100, One), SettledVoice(sample.header(), 0, One)};
    pair[0].targetLeft = pair[0].targetRight = 0;  // the old note
    pair[0].handedOver = handedOver;
    pair[1].targetLeft = pair[1].targetRight = 100;  // the new note, from gain 0
    const std::vector<int32_t> out = Mix(pair, 200);
    // The gains always add up to 100 x 128, so the two contributions sum to that of one voice.
    for (uint32_t i = 0; i < 200; ++i) ASSERT_EQ(out[2 * i], 64 * 10 * 12800 / 128) << "frame " << i;
    EXPECT_EQ(pair[0].gainLeft, 0);
    EXPECT_EQ(pair[1].gainLeft, 12800);
    if (handedOver) {
      EXPECT_EQ(pair[0].sample, nullptr);
    } else {
      EXPECT_EQ(pair[0].sample, &sample.header());
      EXPECT_EQ(pair[0].position, pair[1].position);
    }
  }
}

// A silent voice only moves its position; it must end exactly where the audible one does.
TEST(MixerTest, SilentVoiceEndsWhereTheAudibleOneDoes) {
  const SampleFixture forward(Ramp(300), LoopForward, 100, 57);
  const SampleFixture pingPong(Ramp(300), LoopPingPong, 0, 3);
  const SampleFixture once(Ramp(3000));
  for (const SampleFixture* sample : {&forward, &pingPong, &once}) {
    for (uint64_t step : {uint64_t{0x2C9A485C}, One + Quarter + 7, 5 * One + 12345}) {
      std::vector<Voice> voices = {SettledVoice(sample->header(), 90, step, 1, 99),
                                   SettledVoice(sample->header(), 0, step, 1, 99)};
      for (int run = 0; run < 10; ++run) Mix(voices, 500);
      EXPECT_EQ(voices[1].position, voices[0].position);
      EXPECT_EQ(voices[1].fraction, voices[0].fraction);
      EXPECT_EQ(voices[1].backwards, voices[0].backwards);
      EXPECT_EQ(voices[1].sample, voices[0].sample);
    }
  }
}

TEST(MixerTest, SumsWrapModulo32Bits) {
  const SampleFixture sample(Constant(10, 32767));
  Voice voice = SettledVoice(sample.header(), 127, One);
  std::vector<int32_t> out(2, 0x7FFFFFFF);
  MixVoices(&voice, 1, out.data(), 1, StandardRate);
  EXPECT_EQ(out[0], static_cast<int32_t>(0x7FFFFFFFu + 266330176u));
}

// Random voices on random samples: loop modes, tiny loops, steps from below the floor to far
// beyond a loop, ramps in progress, silent voices, voices before frame 0.
class RandomVoices {
 public:
  explicit RandomVoices(uint32_t seed) : random_(seed) {}

  uint32_t rampFrames = StandardRate.rampFrames;  // the rate's: ramps in progress are as long at most

  uint32_t Uniform(uint32_t low, uint32_t high) { return std::uniform_int_distribution<uint32_t>(low, high)(random_); }
  bool OneIn(uint32_t n) { return Uniform(0, n - 1) == 0; }

  std::unique_ptr<SampleFixture> Sample() {
    const uint32_t length = OneIn(8) ? Uniform(0, 3) : Uniform(1, 400);
    std::vector<int16_t> data(length);
    for (int16_t& frame : data) frame = static_cast<int16_t>(Uniform(0, 65535) - 32768);
    const uint8_t mode = length == 0 ? 0 : static_cast<uint8_t>(Uniform(0, 3));
    const uint32_t loopStart = mode == 0 ? 0 : (OneIn(3) ? 0 : Uniform(0, length - 1));
    const uint32_t loopLength =
        mode == 0 ? 0 : (OneIn(4) ? Uniform(1, std::min(3u, length - loopStart)) : Uniform(1, length - loopStart));
    return std::make_unique<SampleFixture>(std::move(data), mode, loopStart, loopLength);
  }

  Voice VoiceOn(const SampleHeader& sample) {
    Voice v{};
    v.sample = &sample;
    const uint32_t end = sample.loopStart + sample.loopLength;
    v.position = static_cast<int32_t>(Uniform(0, sample.length + 2));
    v.fraction = OneIn(4) ? 0 : Uniform(0, 0xFFFFFFFF);
    if (sample.loopMode == LoopPingPong && OneIn(2)) {
      v.backwards = 1;
      v.position = static_cast<int32_t>(Uniform(sample.loopStart, end - 1));
    }
    if (sample.loopMode == LoopPingPong && sample.loopStart == 0 && !v.backwards && OneIn(4)) {
      v.position = -1;
      v.fraction = Uniform(0, 0xFFFFFFFF) | 0x80000000u;
    }
    switch (Uniform(0, 5)) {
      case 0:
        v.step = Uniform(0, 40);
        break;
      case 1:
        v.step = Uniform(32, 0xFFFFFFFF);
        break;
      case 2:
        v.step = One * Uniform(1, 3);
        break;
      case 3:
        v.step = (uint64_t{Uniform(1, 4)} << 32) | Uniform(0, 0xFFFFFFFF);
        break;
      case 4:
        v.step = (uint64_t{Uniform(5, 300)} << 32) | Uniform(0, 0xFFFFFFFF);
        break;
      default:
        v.step = Half;
        break;
    }
    SetGains(v);
    return v;
  }

  void SetTargets(Voice& v) {
    const bool silent = OneIn(4);
    v.targetLeft = silent ? 0 : Uniform(0, 127);
    v.targetRight = silent ? 0 : Uniform(0, 127);
  }

  void SetGains(Voice& v) {
    SetTargets(v);
    if (OneIn(3)) {  // silent, as after a hand-over
      v.targetLeft = v.targetRight = 0;
      return;
    }
    // Now and then near the limit of the vector kernels' 16-bit gains, on either side of it.
    const int32_t highest = OneIn(16) ? 32900 : 16383;
    v.gainLeft = static_cast<int32_t>(Uniform(0, static_cast<uint32_t>(highest))) - 127;
    v.gainRight = static_cast<int32_t>(Uniform(0, static_cast<uint32_t>(highest))) - 127;
    if (OneIn(2)) {
      v.rampFrames = static_cast<uint16_t>(Uniform(1, rampFrames));
      v.rampDeltaLeft = static_cast<int32_t>(Uniform(0, 254)) - 127;
      v.rampDeltaRight = static_cast<int32_t>(Uniform(0, 254)) - 127;
      v.rampTailLeft = static_cast<uint16_t>(OneIn(2) ? 0 : Uniform(0, rampFrames - 1));
      v.rampTailRight = static_cast<uint16_t>(OneIn(2) ? 0 : Uniform(0, rampFrames - 1));
      // A tail at or above rampFrames has begun already: its side's delta holds the unit more.
      const auto ahead = [&v](uint16_t tail) { return tail < v.rampFrames ? tail : uint16_t{0}; };
      v.rampPhaseEnd = std::max(ahead(v.rampTailLeft), ahead(v.rampTailRight));
      v.rampTargets = OneIn(2) ? v.targetLeft * 65536 + v.targetRight : Uniform(0, 0xFFFFFFFF);
    }
  }

 private:
  std::mt19937 random_;
};

void ExpectSameVoice(const Voice& a, const Voice& b) {
  EXPECT_EQ(a.volume, b.volume);
  EXPECT_EQ(a.panning, b.panning);
  EXPECT_EQ(a.startOffset, b.startOffset);
  EXPECT_EQ(a.targetRight, b.targetRight);
  EXPECT_EQ(a.targetLeft, b.targetLeft);
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.step, b.step);
  EXPECT_EQ(a.rampTargets, b.rampTargets);
  EXPECT_EQ(a.rampDeltaRight, b.rampDeltaRight);
  EXPECT_EQ(a.rampDeltaLeft, b.rampDeltaLeft);
  EXPECT_EQ(a.sample, b.sample);
  EXPECT_EQ(a.fraction, b.fraction);
  EXPECT_EQ(a.gainRight, b.gainRight);
  EXPECT_EQ(a.gainLeft, b.gainLeft);
  EXPECT_EQ(a.rampFrames, b.rampFrames);
  EXPECT_EQ(a.rampTailRight, b.rampTailRight);
  EXPECT_EQ(a.rampTailLeft, b.rampTailLeft);
  EXPECT_EQ(a.backwards, b.backwards);
}

// The segment mixer against the frame-by-frame one: same sums and same voice state after
// several runs of random lengths, with target changes between the runs, at rates whose ramps
// are as long as 48000's, shorter, longer, and of a length no change divides.
TEST(MixerTest, SegmentMixerEqualsFrameByFrameMixerOnRandomVoices) {
  RandomVoices random(20240601);
  constexpr uint32_t Rates[] = {48000, 44100, 8000, 192000, 96000, 11025};
  for (int trial = 0; trial < 600; ++trial) {
    const OutputRate rate = OutputRateOf(Rates[trial % std::size(Rates)]);
    random.rampFrames = rate.rampFrames;
    SCOPED_TRACE(testing::Message() << "trial " << trial << " at " << rate.framesPerSecond << " Hz");
    std::vector<std::unique_ptr<SampleFixture>> samples;
    std::vector<Voice> voices;
    const uint32_t voiceCount = random.Uniform(1, 8);
    for (uint32_t i = 0; i < voiceCount; ++i) {
      samples.push_back(random.Sample());
      voices.push_back(random.OneIn(8) ? Voice{} : random.VoiceOn(samples.back()->header()));
    }
    std::vector<Voice> plain = voices;
    for (int run = 0; run < 4; ++run) {
      const uint32_t frames = random.Uniform(1, 1024);
      std::vector<int32_t> fast(2 * frames, 0);
      std::vector<int32_t> slow(2 * frames, 0);
      MixVoices(voices.data(), voiceCount, fast.data(), frames, rate);
      quandrel::testing::MixVoicesFrameByFrame(plain.data(), voiceCount, slow.data(), frames, rate);
      ASSERT_EQ(fast, slow) << "run " << run;
      for (uint32_t i = 0; i < voiceCount; ++i) {
        SCOPED_TRACE(testing::Message() << "voice " << i << " run " << run);
        ExpectSameVoice(voices[i], plain[i]);
        if (random.OneIn(2)) {
          random.SetTargets(voices[i]);
          plain[i].targetLeft = voices[i].targetLeft;
          plain[i].targetRight = voices[i].targetRight;
        }
      }
      if (HasFailure()) return;
    }
  }
}

// A silent voice moves on without mixing, whatever number of loop crossings a run holds: its
// state after each run must be the frame-by-frame walk's. Short loops and steps up to many loop
// lengths; exact landings on the loop ends (whole steps, fractions of 0, steps of exactly one or
// two loop lengths or one less); positions before the loop, on its ends and past its end.
TEST(MixerTest, SilentVoicesEndWhereTheFrameByFrameWalkEnds) {
  RandomVoices random(99);
  for (int trial = 0; trial < 3000; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    const uint32_t length = random.Uniform(1, 300);
    const uint8_t mode = random.OneIn(8) ? 0 : (random.OneIn(2) ? LoopForward : LoopPingPong);
    const uint32_t loopStart = random.OneIn(3) ? 0 : random.Uniform(0, length - 1);
    const uint32_t loopLength =
        random.OneIn(3) ? random.Uniform(1, std::min(4u, length - loopStart)) : random.Uniform(1, length - loopStart);
    const SampleFixture sample(Ramp(length), mode, loopStart, loopLength);
    const uint64_t span = uint64_t{sample->loopLength} << 32;

    Voice voice{};
    voice.sample = &sample.header();
    const uint32_t end = sample->loopStart + sample->loopLength;
    switch (random.Uniform(0, 3)) {
      case 0:
        voice.position = static_cast<int32_t>(random.Uniform(0, length));
        break;
      case 1:
        voice.position = static_cast<int32_t>(random.OneIn(2) ? sample->loopStart : end);
        break;
      default:
        voice.position = static_cast<int32_t>(random.Uniform(sample->loopStart, end - 1));
        break;
    }
    voice.fraction = random.OneIn(3) ? 0 : (random.OneIn(8) ? 0xFFFFFFFF : random.Uniform(0, 0xFFFFFFFF));
    if (mode == LoopPingPong && random.OneIn(2) && voice.position < static_cast<int32_t>(end)) {
      voice.backwards = 1;
      voice.position = std::max(voice.position, static_cast<int32_t>(sample->loopStart));
    }
    switch (random.Uniform(0, 5)) {
      case 0:
        voice.step = random.Uniform(0, 40);
        break;
      case 1:
        voice.step = One * random.Uniform(1, 4) / random.Uniform(1, 4);
        break;
      case 2:
        voice.step = span * random.Uniform(1, 2) - (random.OneIn(2) ? One : 0);
        break;
      case 3:
        voice.step = (uint64_t{random.Uniform(0, 3)} << 32) | random.Uniform(0, 0xFFFFFFFF);
        break;
      default:
        voice.step = (uint64_t{random.Uniform(4, 700)} << 32) | random.Uniform(0, 0xFFFFFFFF);
        break;
    }
    Voice walked = voice;
    for (int run = 0; run < 3; ++run) {
      const uint32_t frames = random.OneIn(4) ? random.Uniform(1, 8) : random.Uniform(1, 1024);
      std::vector<int32_t> out(2 * frames, 0);
      std::vector<int32_t> plain(2 * frames, 0);
      MixVoices(&voice, 1, out.data(), frames, StandardRate);
      quandrel::testing::MixVoicesFrameByFrame(&walked, 1, plain.data(), frames, StandardRate);
      ASSERT_EQ(out, plain) << "run " << run;
      SCOPED_TRACE(testing::Message() << "run " << run << " of " << frames << " frames");
      ExpectSameVoice(voice, walked);
      if (HasFailure()) return;
    }
  }
}

TEST(MixerTest, OneLongRunEqualsManyShortRuns) {
  RandomVoices random(7);
  for (int trial = 0; trial < 100; ++trial) {
    SCOPED_TRACE(testing::Message() << "trial " << trial);
    std::vector<std::unique_ptr<SampleFixture>> samples;
    std::vector<Voice> whole;
    for (uint32_t i = 0; i < 8; ++i) {
      samples.push_back(random.Sample());
      whole.push_back(random.VoiceOn(samples.back()->header()));
    }
    std::vector<Voice> pieces = whole;
    const uint32_t frames = 1024;
    std::vector<int32_t> once(2 * frames, 0);
    std::vector<int32_t> piecewise(2 * frames, 0);
    MixVoices(whole.data(), 8, once.data(), frames, StandardRate);
    for (uint32_t done = 0; done < frames;) {
      const uint32_t run = std::min(frames - done, random.Uniform(1, 60));
      MixVoices(pieces.data(), 8, piecewise.data() + 2 * done, run, StandardRate);
      done += run;
    }
    ASSERT_EQ(once, piecewise);
    for (uint32_t i = 0; i < 8; ++i) ExpectSameVoice(whole[i], pieces[i]);
  }
}

}  // namespace
