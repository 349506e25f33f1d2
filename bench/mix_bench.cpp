// MixVoices per voice-frame on looped 16-bit samples at steps from about 0.06 to 3 frames per
// output frame, for 1 to 64 voices, in the four kinds of block a song is made of:
// - settled: constant gains, a 1024-frame block;
// - silent: gains and targets 0 (the old voice of a pair after a hand-over), on short loops
//   that many steps cross several times per block;
// - ramping: the 128 frames of a volume ramp, every voice ramping to a new target;
// - note start: the block after a note start, a ramp from gain 0 and then settled frames.
// The frame-by-frame reference mixer that the tests compare MixVoices with runs the same blocks;
// last, the 16-bit conversion of one block. The counter is time per voice-frame (per sample for
// the conversion).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "player/model/song_model.h"
#include "player/sample_conversion.h"
#include "player/synth/mixer.h"
#include "tests/synth/reference_mixer.h"
#include "tests/synth/sample_fixture.h"

namespace {

using quandrel::Voice;
using quandrel::testing::SampleFixture;

constexpr uint32_t BlockFrames = 1024;

using Mixer = void (*)(Voice*, uint32_t, int32_t*, uint32_t, const quandrel::OutputRate&);

enum class Block { Settled, Silent, Ramping, NoteStart };

// Eight looped samples, forward and ping-pong: four with long loops and four with short ones
// (700 to 1000 frames), or for silent voices loops of 16 to 576 frames. Voices on them at steps
// from about 0.06 frames per output frame on, 0.048 more for every voice.
struct Voices {
  std::vector<std::unique_ptr<SampleFixture>> samples;
  std::vector<Voice> voices;
  std::vector<int32_t> out = std::vector<int32_t>(2 * BlockFrames);

  Voices(uint32_t count, Block block) {
    std::mt19937 random(1);
    for (uint32_t i = 0; i < 8; ++i) {
      std::vector<int16_t> data(30000);
      for (int16_t& frame : data) frame = static_cast<int16_t>(random() % 65536 - 32768);
      const uint8_t mode = i % 2 == 0 ? quandrel::LoopForward : quandrel::LoopPingPong;
      const uint32_t loopLength = block == Block::Silent ? 16 + 80 * i : (i < 4 ? 20000 : 300 + 100 * i);
      samples.push_back(std::make_unique<SampleFixture>(std::move(data), mode, 30000 - loopLength, loopLength));
    }
    for (uint32_t i = 0; i < count; ++i) {
      Voice v{};
      v.sample = &samples[i % samples.size()]->header();
      v.step = (uint64_t{1} << 28) + (uint64_t{i} * 0x0C3F1234ull);  // 0.0625 + i x 0.048
      v.position = static_cast<int32_t>(30000 - 1 - random() % v.sample->loopLength);
      if (block != Block::Silent) {  // 10..63, room to double for a ramp
        v.targetLeft = 10 + i % 54;
        v.targetRight = 63 - i % 54;
      }
      if (block != Block::NoteStart) {
        v.gainLeft = static_cast<int32_t>(v.targetLeft * 128);
        v.gainRight = static_cast<int32_t>(v.targetRight * 128);
      }
      voices.push_back(v);
    }
  }

  // Before every block: a ramping block gets new targets (the last ramp has ended); a note-start
  // block starts every voice's note again.
  void Prepare(Block block, uint64_t round) {
    if (block != Block::Ramping && block != Block::NoteStart) return;
    for (Voice& v : voices) {
      if (block == Block::Ramping) {
        v.targetLeft = round % 2 ? v.targetLeft / 2 : v.targetLeft * 2;
        v.targetRight = round % 2 ? v.targetRight / 2 : v.targetRight * 2;
      } else if (block == Block::NoteStart) {
        v.position = static_cast<int32_t>(v.sample->loopStart);
        v.fraction = 0;
        v.backwards = 0;
        v.gainLeft = v.gainRight = 0;
        v.rampFrames = 0;
      }
    }
  }
};

template <Mixer Mix>
void MixBlocks(benchmark::State& state, Block block) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  Voices set(count, block);
  const uint32_t frames = block == Block::Ramping ? quandrel::StandardRate.rampFrames : BlockFrames;
  uint64_t round = 0;
  // The sums go on wrapping from block to block: clearing them is the block renderer's work.
  for (auto _ : state) {
    set.Prepare(block, round++);
    Mix(set.voices.data(), count, set.out.data(), frames, quandrel::StandardRate);
    benchmark::DoNotOptimize(set.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_voice_frame"] = benchmark::Counter(
      static_cast<double>(count) * frames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr Mixer Fast = quandrel::MixVoices;
constexpr Mixer Reference = quandrel::testing::MixVoicesFrameByFrame;

void BM_Settled(benchmark::State& state) { MixBlocks<Fast>(state, Block::Settled); }
void BM_Silent(benchmark::State& state) { MixBlocks<Fast>(state, Block::Silent); }
void BM_Ramping(benchmark::State& state) { MixBlocks<Fast>(state, Block::Ramping); }
void BM_NoteStart(benchmark::State& state) { MixBlocks<Fast>(state, Block::NoteStart); }
void BM_ReferenceSettled(benchmark::State& state) { MixBlocks<Reference>(state, Block::Settled); }
void BM_ReferenceSilent(benchmark::State& state) { MixBlocks<Reference>(state, Block::Silent); }
void BM_ReferenceRamping(benchmark::State& state) { MixBlocks<Reference>(state, Block::Ramping); }
void BM_ReferenceNoteStart(benchmark::State& state) { MixBlocks<Reference>(state, Block::NoteStart); }

// With --benchmark_repetitions=N, the least of the N runs too: on a busy machine the fastest run
// is the one least disturbed.
double Least(const std::vector<double>& values) { return *std::min_element(values.begin(), values.end()); }

BENCHMARK(BM_Settled)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_Silent)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_Ramping)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_NoteStart)->Arg(1)->Arg(8)->Arg(32)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_ReferenceSettled)->Arg(8)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_ReferenceSilent)->Arg(8)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_ReferenceRamping)->Arg(8)->Arg(64)->ComputeStatistics("min", Least);
BENCHMARK(BM_ReferenceNoteStart)->Arg(8)->Arg(64)->ComputeStatistics("min", Least);

// One block of accumulator values as music leaves them (a few voices' worth), at unity and at
// volume level 22.
void BM_ConvertMixBlock(benchmark::State& state) {
  const uint32_t volume = static_cast<uint32_t>(state.range(0));
  std::mt19937 random(2);
  static int32_t mix[2 * BlockFrames];
  for (int32_t& value : mix) value = static_cast<int32_t>(random() % 600000000) - 300000000;
  static uint8_t out[4 * BlockFrames];
  uint32_t left = 0, right = 0;
  for (auto _ : state) {
    quandrel::ConvertMixBlock(mix, volume, out, left, right);
    benchmark::DoNotOptimize(out);
    benchmark::DoNotOptimize(left);
  }
  state.counters["per_sample"] = benchmark::Counter(
      2.0 * BlockFrames, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

BENCHMARK(BM_ConvertMixBlock)->Arg(32768)->Arg(16423)->ComputeStatistics("min", Least);

}  // namespace
