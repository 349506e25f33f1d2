// Modules for the effect tests: one instrument with one looping sample, cells placed by row and
// channel, played tick by tick with a snapshot of every channel after each tick, or rendered.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "player/output_stream.h"
#include "player/replay/sequencer.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace effects {

inline constexpr uint8_t Note = 49;  // C-4, the note of most cells
inline constexpr uint8_t SampleVolume = 40;
inline constexpr uint8_t SamplePanning = 100;
inline constexpr uint32_t SampleFrames = 4096;  // a forward loop over the whole sample
inline constexpr int32_t FramesPerTick = 960;   // BPM 125

struct Placed {
  int row;
  int channel;
  xm::CellDescription cell;
};

inline xm::CellDescription NoteCell(uint8_t effect = 0, uint8_t parameter = 0, uint8_t volume = 0,
                                    uint8_t note = Note) {
  return {.note = note, .instrument = 1, .volume = volume, .effect = effect, .parameter = parameter};
}
inline xm::CellDescription EffectCell(uint8_t effect, uint8_t parameter, uint8_t volume = 0) {
  return {.volume = volume, .effect = effect, .parameter = parameter};
}

// One pattern of 64 rows at speed 6 and BPM 125, linear periods; the sample is a square wave of
// amplitude 100 with period 32 frames, volume 40, panning 100.
inline xm::ModuleDescription Module(const std::vector<Placed>& placed, int channels = 1) {
  xm::ModuleDescription description;
  description.channelWord = static_cast<uint16_t>(channels);
  description.patterns[0].cells.assign(64 * static_cast<size_t>(channels), {});
  for (const Placed& p : placed)
    description.patterns[0].cells[static_cast<size_t>(p.row * channels + p.channel)] = p.cell;
  std::vector<int8_t> square(SampleFrames);
  for (uint32_t i = 0; i < SampleFrames; ++i) square[i] = (i / 16) % 2 ? -100 : 100;
  xm::SampleDescription sample;
  sample.data = xm::DeltaCode8(square);
  sample.loopStart = 0;
  sample.loopLength = SampleFrames;
  sample.type = 1;  // forward loop
  sample.volume = SampleVolume;
  sample.panning = SamplePanning;
  xm::InstrumentDescription instrument;
  instrument.samples = {sample};
  description.instruments = {instrument};
  return description;
}

inline std::unique_ptr<xm::TestSong> Load(const xm::ModuleDescription& description) {
  auto loaded = xm::LoadFromMemory(xm::BuildModule(description));
  EXPECT_TRUE(loaded->loaded);
  return loaded;
}

// What one tick left behind.
struct TickSnapshot {
  int32_t row;
  int32_t tick;
  int32_t globalVolume;
  std::vector<quandrel::ChannelState> channels;
  std::vector<quandrel::Voice> voices;  // each channel's current voice
};

inline std::vector<TickSnapshot> Play(xm::TestSong& song, int ticks) {
  std::vector<TickSnapshot> trace;
  quandrel::PlaybackState& playback = song.playback;
  for (int i = 0; i < ticks; ++i) {
    const int32_t tick = playback.tick;
    if (quandrel::NextTick(song.model, playback) != quandrel::TickResult::Played) break;
    TickSnapshot snapshot{playback.row, tick, playback.globalVolume, {}, {}};
    for (uint32_t c = 0; c < song.model.channelCount; ++c) {
      snapshot.channels.push_back(playback.channels[c]);
      snapshot.voices.push_back(*playback.channels[c].voice);
    }
    trace.push_back(std::move(snapshot));
  }
  return trace;
}

// Renders `blocks` blocks and returns the interleaved 16-bit output.
inline std::vector<int16_t> Render(xm::TestSong& song, uint32_t blocks) {
  auto stream = std::make_unique<quandrel::OutputStream>();
  static int32_t mix[2 * quandrel::BlockFrames];
  std::vector<int16_t> out;
  for (uint32_t b = 0; b < blocks; ++b) {
    const uint32_t block = stream->nextBlock;
    EXPECT_EQ(quandrel::RenderBlock(song.model, song.playback, *stream, mix), quandrel::BlockResult::Rendered);
    const uint8_t* bytes = stream->outputBuffer + block * quandrel::BlockBytes;
    for (uint32_t i = 0; i < 2 * quandrel::BlockFrames; ++i) {
      out.push_back(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
  }
  return out;
}

// The largest magnitude of either side over the output frames [begin, end).
inline int32_t PeakBetween(const std::vector<int16_t>& out, int32_t begin, int32_t end) {
  int32_t peak = 0;
  for (int32_t f = begin; f < end && 2 * f + 1 < static_cast<int32_t>(out.size()); ++f) {
    for (int side = 0; side < 2; ++side) {
      const int32_t v = out[static_cast<size_t>(2 * f + side)];
      peak = std::max(peak, v < 0 ? -v : v);
    }
  }
  return peak;
}

// The peak over the whole of tick k (ticks counted from the song's start, 960 frames each).
inline int32_t TickPeak(const std::vector<int16_t>& out, int k) {
  return PeakBetween(out, k * FramesPerTick, (k + 1) * FramesPerTick);
}

// The peak of tick k after the first 128 frames, over which a volume ramp may still run.
inline int32_t SettledTickPeak(const std::vector<int16_t>& out, int k) {
  return PeakBetween(out, k * FramesPerTick + 128, (k + 1) * FramesPerTick);
}

}  // namespace effects
