#include "player/synth/envelope.h"

#include <gtest/gtest.h>

#include <vector>

#include "player/replay/channel_voice.h"

namespace {

using quandrel::ChannelState;
using quandrel::EnvelopeKind;
using quandrel::EnvelopeLoop;
using quandrel::EnvelopeOn;
using quandrel::EnvelopePoint;
using quandrel::EnvelopeStep;
using quandrel::EnvelopeSustain;
using quandrel::Instrument;

struct EnvelopeCase {
  const char* name;
  std::vector<EnvelopePoint> points;  // {tick, value}
  uint8_t type;
  uint8_t sustain;
  uint8_t loopStart;
  uint8_t loopEnd;
  int releaseTick;               // -1: never released
  std::vector<int32_t> outputs;  // one per tick from tick 0
  uint8_t pointCount = 0;        // 0: the number of points given
};

// A channel as a new instrument leaves it: envelope block cleared, outputs 64 and 32.
ChannelState FreshChannel() {
  ChannelState channel{};
  channel.envVolume = 64;
  channel.envPanning = 32;
  channel.fadeoutVolume = 65536;
  return channel;
}

Instrument WithEnvelope(const EnvelopeCase& c, EnvelopeKind kind) {
  Instrument instrument{};
  auto& points = kind == EnvelopeKind::Volume ? instrument.volumeEnvelope : instrument.panningEnvelope;
  for (size_t i = 0; i < c.points.size(); ++i) points.points[i] = c.points[i];
  const uint8_t count = c.pointCount != 0 ? c.pointCount : static_cast<uint8_t>(c.points.size());
  if (kind == EnvelopeKind::Volume) {
    instrument.volumePointCount = count;
    instrument.volumeType = c.type;
    instrument.volumeSustain = c.sustain;
    instrument.volumeLoopStart = c.loopStart;
    instrument.volumeLoopEnd = c.loopEnd;
  } else {
    instrument.panningPointCount = count;
    instrument.panningType = c.type;
    instrument.panningSustain = c.sustain;
    instrument.panningLoopStart = c.loopStart;
    instrument.panningLoopEnd = c.loopEnd;
  }
  return instrument;
}

const EnvelopeCase cases[] = {
    // The slope -419430.4 rounds toward zero; rounded down, tick 5 would give 31.
    {"fall from 64 to 0 over 10 ticks, then ended",
     {{0, 64}, {10, 0}},
     EnvelopeOn,
     0,
     0,
     0,
     -1,
     {64, 57, 51, 44, 38, 32, 25, 19, 12, 6, 0, 0, 0, 0}},
    {"hold at the sustain point until released on tick 10",
     {{0, 0}, {4, 64}, {8, 32}},
     EnvelopeOn | EnvelopeSustain,
     1,
     0,
     0,
     10,
     {0, 16, 32, 48, 64, 64, 64, 64, 64, 64, 64, 56, 48, 40, 32, 32}},
    {"loop from point 1 to point 2: the loop end's 32 is never output",
     {{0, 0}, {2, 64}, {4, 32}},
     EnvelopeOn | EnvelopeLoop,
     0,
     1,
     2,
     -1,
     {0, 32, 64, 48, 64, 48, 64, 48, 64, 48}},
    {"the loop comes before the sustain: a sustain on the loop end never holds",
     {{0, 0}, {2, 64}, {4, 32}},
     EnvelopeOn | EnvelopeLoop | EnvelopeSustain,
     2,
     1,
     2,
     -1,
     {0, 32, 64, 48, 64, 48, 64, 48}},
    {"loops go on after release",
     {{0, 0}, {2, 64}, {4, 32}},
     EnvelopeOn | EnvelopeLoop,
     0,
     1,
     2,
     3,
     {0, 32, 64, 48, 64, 48, 64, 48}},
    {"two points at one tick: the frame passes the second and the value stays",
     {{0, 32}, {5, 32}, {5, 0}, {10, 64}},
     EnvelopeOn,
     0,
     0,
     0,
     -1,
     {32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32, 32}},
    // A point count beyond the 12 stored points reads the last stored point in place of the
    // missing ones: the envelope holds at point 11's value.
    {"point count beyond the stored points",
     {{0, 0}, {1, 10}, {2, 20}, {3, 30}, {4, 40}, {5, 50}, {6, 60}, {7, 50}, {8, 40}, {9, 30}, {10, 20}, {11, 12}},
     EnvelopeOn,
     0,
     0,
     0,
     -1,
     {0, 10, 20, 30, 40, 50, 60, 50, 40, 30, 20, 12, 12, 12, 12, 12},
     255},
    // Likewise a loop start beyond them jumps to point 11 (here {0, 0}) and stays there.
    {"loop indices beyond the stored points",
     {{0, 0}, {1, 10}, {2, 20}},
     EnvelopeOn | EnvelopeLoop | EnvelopeSustain,
     200,
     100,
     2,
     -1,
     {0, 10, 0, 0, 0, 0},
     200},
};

TEST(EnvelopeTest, VolumeEnvelopeSequences) {
  for (const EnvelopeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Instrument instrument = WithEnvelope(c, EnvelopeKind::Volume);
    ChannelState channel = FreshChannel();
    std::vector<int32_t> outputs;
    for (size_t tick = 0; tick < c.outputs.size(); ++tick) {
      if (static_cast<int>(tick) == c.releaseTick) channel.released = 1;
      channel.changeFlags = 0;
      EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
      EXPECT_EQ(channel.changeFlags, quandrel::VolumeChanged);
      outputs.push_back(channel.envVolume);
    }
    EXPECT_EQ(outputs, c.outputs);
    EXPECT_EQ(channel.envPanning, 32) << "the panning envelope is untouched";
  }
}

TEST(EnvelopeTest, EnvelopeDetails) {
  const Instrument instrument = WithEnvelope(cases[0], EnvelopeKind::Volume);
  ChannelState channel = FreshChannel();
  EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
  EXPECT_EQ(channel.volEnvSlope, -419430);
  for (int tick = 1; tick <= 10; ++tick) EnvelopeStep(channel, instrument, EnvelopeKind::Volume);
  EXPECT_EQ(channel.volEnvEnded, 1);
  EXPECT_EQ(channel.volEnvFrame, 10) << "the last point does not advance the frame";

  // The hold keeps frame and point where they are.
  const Instrument sustained = WithEnvelope(cases[1], EnvelopeKind::Volume);
  channel = FreshChannel();
  for (int tick = 0; tick < 8; ++tick) EnvelopeStep(channel, sustained, EnvelopeKind::Volume);
  EXPECT_EQ(channel.volEnvFrame, 4);
  EXPECT_EQ(channel.volEnvPoint, 1);
}

TEST(EnvelopeTest, PanningEnvelopeDrivesItsOwnFields) {
  const EnvelopeCase& c = cases[2];
  const Instrument instrument = WithEnvelope(c, EnvelopeKind::Panning);
  ChannelState channel = FreshChannel();
  std::vector<int32_t> outputs;
  for (size_t tick = 0; tick < c.outputs.size(); ++tick) {
    channel.changeFlags = 0;
    EnvelopeStep(channel, instrument, EnvelopeKind::Panning);
    EXPECT_EQ(channel.changeFlags, quandrel::PanningChanged);
    outputs.push_back(channel.envPanning);
  }
  EXPECT_EQ(outputs, c.outputs);
  EXPECT_EQ(channel.envVolume, 64);
  EXPECT_EQ(channel.volEnvFrame, 0);
}

}  // namespace
