// MixVoices over one 1024-frame block against the frame-by-frame reference mixer (the same
// arithmetic with the boundary and ramp tests inside the loop), for 1 to 64 voices on looped
// 16-bit samples at different steps. The counter is time per voice-frame.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "player/model/song_model.h"
#include "player/synth/mixer.h"
#include "tests/synth/reference_mixer.h"
#include "tests/synth/sample_fixture.h"

namespace {

using quandrel::Voice;
using quandrel::testing::SampleFixture;

constexpr uint32_t BlockFrames = 1024;

// Eight looped samples (forward and ping-pong, long and short loops) and voices on them at
// steps from about 0.1 to 3 frames per output frame.
struct Voices {
  std::vector<std::unique_ptr<SampleFixture>> samples;
  std::vector<Voice> voices;
  std::vector<int32_t> out = std::vector<int32_t>(2 * BlockFrames);

  Voices(uint32_t count, bool audible) {
    std::mt19937 random(1);
    for (uint32_t i = 0; i < 8; ++i) {
      std::vector<int16_t> data(30000);
      for (int16_t& frame : data) frame = static_cast<int16_t>(random() % 65536 - 32768);
      const uint8_t mode = i % 2 == 0 ? quandrel::LoopForward : quandrel::LoopPingPong;
      const uint32_t loopLength = i < 4 ? 20000 : 300 + 100 * i;
      samples.push_back(std::make_unique<SampleFixture>(std::move(data), mode, 30000 - loopLength, loopLength));
    }
    for (uint32_t i = 0; i < count; ++i) {
      Voice v{};
      v.sample = &samples[i % samples.size()]->header();
      v.step = (uint64_t{1} << 28) + (uint64_t{i} * 0x0C3F1234ull);  // 0.0625 + i x 0.048
      v.position = static_cast<int32_t>(random() % 20000);
      const uint32_t target = audible ? 20 + i % 100 : 0;
      v.targetLeft = target;
      v.targetRight = 127 - target;
      if (!audible) v.targetRight = 0;
      v.gainLeft = static_cast<int32_t>(v.targetLeft * 128);
      v.gainRight = static_cast<int32_t>(v.targetRight * 128);
      voices.push_back(v);
    }
  }
};

template <void (*Mix)(Voice*, uint32_t, int32_t*, uint32_t)>
void MixBlock(benchmark::State& state, bool audible) {
  const uint32_t count = static_cast<uint32_t>(state.range(0));
  Voices set(count, audible);
  for (auto _ : state) {
    std::fill(set.out.begin(), set.out.end(), 0);
    Mix(set.voices.data(), count, set.out.data(), BlockFrames);
    benchmark::DoNotOptimize(set.out.data());
    benchmark::ClobberMemory();
  }
  state.counters["per_voice_frame"] =
      benchmark::Counter(static_cast<double>(count) * BlockFrames,
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_MixVoices(benchmark::State& state) { MixBlock<quandrel::MixVoices>(state, true); }
void BM_FrameByFrame(benchmark::State& state) { MixBlock<quandrel::testing::MixVoicesFrameByFrame>(state, true); }
void BM_MixVoicesSilent(benchmark::State& state) { MixBlock<quandrel::MixVoices>(state, false); }
void BM_FrameByFrameSilent(benchmark::State& state) {
  MixBlock<quandrel::testing::MixVoicesFrameByFrame>(state, false);
}

BENCHMARK(BM_MixVoices)->Arg(1)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_FrameByFrame)->Arg(1)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_MixVoicesSilent)->Arg(1)->Arg(8)->Arg(32)->Arg(64);
BENCHMARK(BM_FrameByFrameSilent)->Arg(1)->Arg(8)->Arg(32)->Arg(64);

}  // namespace
