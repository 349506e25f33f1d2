/*
 * Checks a loaded song model against the rules that playback can rely on, from the song's counts
 * down to single sample frames. The song check walks orders, patterns and instruments, and hands
 * each sample it finds to the sample check. Most failures are recorded and the walk goes on, but a
 * bad channel count ends the song check.
 */
#include "tests/support/model_invariants.h"

#include <gtest/gtest.h>

namespace xm {

using namespace quandrel;

void ExpectSampleInvariants(const SampleHeader& s) {
  EXPECT_LT(s.length, SampleLengthLimit);
  EXPECT_LE(s.loopStart, s.length);
  // Added in 64 bits, because a 32-bit sum could wrap round and pass.
  EXPECT_LE(uint64_t{s.loopStart} + s.loopLength, s.length);
  if (s.loopMode == LoopNone) {
    EXPECT_EQ(s.loopStart, 0u);
    EXPECT_EQ(s.loopLength, s.length);
  } else {
    EXPECT_GT(s.loopLength, 0u);
    EXPECT_LE(s.loopMode, 3);
  }
  // One past the loop's last frame. For a loop of 20 frames from frame 10, frame 30 must repeat
  // frame 10 when looping forward, or frame 29 in ping-pong.
  const uint32_t end = s.loopStart + s.loopLength;
  if (s.loopMode == LoopForward) {
    EXPECT_EQ(s.frames[end], s.frames[s.loopStart]) << "guard frame";
  }
  if (s.loopMode == LoopPingPong) {
    EXPECT_EQ(s.frames[end], s.frames[end - 1]) << "guard frame";
  }
  // The tail past length: zero, except for the guard frame and an odd ADPCM sample's last nibble.
  for (uint32_t i = s.length; i < s.length + SpareFrames; ++i) {
    // A loop that ends before the sample does has its guard frame inside the data, so the whole
    // tail must be zero.
    const bool guard = s.loopMode != LoopNone && s.loopMode != 3 && i == end;
    // ADPCM packs two frames into a byte: 5 frames take 3 bytes, and the sixth nibble lands in
    // frame 5.
    const bool adpcmNibble = s.packing == AdpcmPacking && (s.length & 1) && i == s.length;
    if (!guard && !adpcmNibble) {
      EXPECT_EQ(s.frames[i], 0) << "frame " << i << " of " << s.length;
    }
  }
}

void ExpectSongInvariants(const SongModel& song) {
  ASSERT_GE(song.channelCount, 1u);
  ASSERT_LE(song.channelCount, MaxChannels);
  EXPECT_GE(song.songLength, 1);
  EXPECT_LE(song.songLength, MaxSongLength);
  // The song's own stand-in sample, and every loaded sample numbered once, in load order.
  EXPECT_EQ(song.emptySample.length, 0u);
  EXPECT_EQ(song.emptySample.number, 0);
  EXPECT_EQ(song.emptySample.frames, song.emptyFrames);
  uint16_t expectedNumber = 0;
  for (uint32_t i = 0; i < song.songLength; ++i) EXPECT_LT(song.orderTable[i], song.patternSlotCount);
  for (uint32_t p = 0; p < song.patternSlotCount; ++p) {
    const PatternSlot& slot = song.patternTable[p];
    if (!slot.cells) continue;
    EXPECT_GE(slot.rowCount, 1);
    EXPECT_LE(slot.rowCount, MaxRowsWithCells);
    for (uint32_t n = 0; n < uint32_t{slot.rowCount} * song.channelCount; ++n) {
      // Instruments count from 1 and 0 means none, so the count itself is allowed.
      EXPECT_LE(slot.cells[n].instrument, song.instrumentCount);
    }
  }
  for (uint32_t n = 0; n < song.instrumentCount; ++n) {
    const Instrument& ins = song.instruments[n];
    if (ins.volumePointCount < 2) {
      EXPECT_EQ(ins.volumeType, 0);
    }
    if (ins.panningPointCount < 2) {
      EXPECT_EQ(ins.panningType, 0);
    }
    for (const SampleHeader* s : ins.samples) {
      if (!s) continue;
      ExpectSampleInvariants(*s);
      // Incremented first, so loaded samples start at 1 and 0 stays with the empty sample.
      EXPECT_EQ(s->number, ++expectedNumber);
    }
  }
  EXPECT_EQ(song.sampleCount, expectedNumber);
}

}  // namespace xm
