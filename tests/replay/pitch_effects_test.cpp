// The pitch effects through the sequencer: portamento memories, tone portamento, vibrato
// memories, arpeggio, the period floor, fine portamentos and the shared finetune.
#include <gtest/gtest.h>

#include "player/synth/pitch.h"
#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;

// A semitone is 64 units and an octave 768. Cell notes count from 1, hence the 48, and the result
// is 4608.
constexpr int32_t C4Period = 7680 - 64 * 48;  // linear period of cell note 49 at finetune 0

// The channel's period after the last tick of each of the first rows.
std::vector<int32_t> PeriodAfterRows(const std::vector<Placed>& cells, int rows) {
  auto s = Load(Module(cells));
  const auto trace = Play(*s, 6 * rows);
  std::vector<int32_t> periods;
  // This index holds only while each row lasts 6 ticks and the rows follow in order; cells that
  // change the speed, delay a row or jump would shift it.
  for (int r = 0; r < rows; ++r) periods.push_back(trace[static_cast<size_t>(6 * r + 5)].channels[0].period);
  return periods;
}

TEST(PitchEffects, PeriodsOverRows) {
  const struct {
    const char* name;
    std::vector<Placed> cells;
    // Slides run on ticks 1 to 5 and move 4 units per parameter step: 104 gives 5 * 16 = 80, 308
    // gives 5 * 32 = 160. 3FF would move 1020 at once, but only 64 are left to the target. F2
    // means speed 32, so 128 a tick; after 640 the next row covers the remaining 128 and stops.
    // E13 moves 4 * 3 = 12 once, X13 only 3, and X35 nothing.
    std::vector<int32_t> periods;
  } cases[] = {
      {"1xx then 200 share one memory",
       {{0, 0, NoteCell(1, 0x04)}, {1, 0, EffectCell(2, 0x00)}},
       {C4Period - 80, C4Period}},
      {"3xx slides to the note; 300 without a note goes on at the same speed",
       {{0, 0, NoteCell()}, {1, 0, NoteCell(3, 0x08, 0, Note + 12)}, {2, 0, EffectCell(3, 0x00)}},
       {C4Period, C4Period - 160, C4Period - 320}},
      {"3xx stops at the target",
       {{0, 0, NoteCell()}, {1, 0, NoteCell(3, 0xFF, 0, Note + 1)}},
       {C4Period, C4Period - 64}},
      {"volume-column tone portamento: speed 16 * y",
       {{0, 0, NoteCell()}, {1, 0, NoteCell(0, 0, 0xF2, Note + 12)}, {2, 0, EffectCell(0, 0, 0xF0)}},
       {C4Period, C4Period - 5 * 128, C4Period - 768}},
      {"E1y and E2y move once per row, E10 and E20 repeat",
       {{0, 0, NoteCell(14, 0x13)},
        {1, 0, EffectCell(14, 0x10)},
        {2, 0, EffectCell(14, 0x21)},
        {3, 0, EffectCell(14, 0x20)}},
       {C4Period - 12, C4Period - 24, C4Period - 20, C4Period - 16}},
      {"X1y and X2y move one unit per step, X10 and X20 repeat",
       {{0, 0, NoteCell(33, 0x13)},
        {1, 0, EffectCell(33, 0x10)},
        {2, 0, EffectCell(33, 0x25)},
        {3, 0, EffectCell(33, 0x20)},
        {4, 0, EffectCell(33, 0x35)}},
       {C4Period - 3, C4Period - 6, C4Period - 1, C4Period + 4, C4Period + 4}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The length of periods sets how many rows are played, so each row under test needs its entry.
    EXPECT_EQ(PeriodAfterRows(c.cells, static_cast<int>(c.periods.size())), c.periods);
  }
}

TEST(PitchEffects, PortamentoStopsAtPeriodOne) {
  auto s = Load(Module({{0, 0, NoteCell(1, 0xFF, 0, 96)}}));  // period 7680 - 64 * 95 = 1600
  const auto trace = Play(*s, 6);
  // FF moves 4 * 255 = 1020 a tick: 1600 - 1020 = 580, and the next step would give -440 but is
  // held at 1.
  EXPECT_EQ(trace[1].channels[0].period, 580);
  EXPECT_EQ(trace[2].channels[0].period, 1);
  EXPECT_EQ(trace[5].channels[0].period, 1);
  // The slide changes the period itself and leaves no temporary offset.
  EXPECT_EQ(trace[5].channels[0].periodDelta, 0);
}

TEST(PitchEffects, VibratoMemoriesKeepTheOtherNibble) {
  auto s = Load(Module({{0, 0, NoteCell(4, 0x84)}, {1, 0, EffectCell(4, 0x30)}, {2, 0, EffectCell(4, 0x07)}}));
  const auto trace = Play(*s, 18);
  EXPECT_EQ(trace[5].channels[0].vibratoSpeed, 8);
  EXPECT_EQ(trace[5].channels[0].vibratoDepth, 4);
  EXPECT_EQ(trace[11].channels[0].vibratoSpeed, 3) << "4x0 changes only the speed";
  EXPECT_EQ(trace[11].channels[0].vibratoDepth, 4);
  EXPECT_EQ(trace[17].channels[0].vibratoSpeed, 3) << "40y changes only the depth";
  EXPECT_EQ(trace[17].channels[0].vibratoDepth, 7);
}

TEST(PitchEffects, VolumeColumnVibratoAndEffectVibratoBothStep) {
  // B5 sets depth 5 before each step of 448: two steps per later tick, the second one counts.
  auto s = Load(Module({{0, 0, NoteCell(4, 0x48, 0xB5)}}));
  const auto trace = Play(*s, 3);
  EXPECT_EQ(trace[0].channels[0].vibratoPos, 4) << "one step at the row start (448)";
  EXPECT_EQ(trace[0].channels[0].vibratoDepth, 8);
  EXPECT_EQ(trace[1].channels[0].vibratoPos, 12);
  // The second step replaces the first one's offset: phase 4 gives 49 * 5 / 32 = 7, halved to 3,
  // and a sum would be 10.
  EXPECT_EQ(trace[1].channels[0].periodDelta, 7) << "phase 8 at depth 5: 90 * 5 / 32 = 14, halved";
  EXPECT_EQ(trace[2].channels[0].vibratoPos, 20);
  EXPECT_EQ(trace[2].channels[0].periodDelta, 9) << "phase 16 at depth 5: 127 * 5 / 32 = 19, halved";
}

TEST(PitchEffects, ArpeggioCyclesThroughTheTwoNotes) {
  auto linear = Load(Module({{0, 0, NoteCell(0, 0x37)}, {1, 0, EffectCell(0, 0x37)}}));
  const auto trace = Play(*linear, 12);
  // The tick modulo 3 picks the offset: none, then the high nibble 3, then the low nibble 7.
  const int32_t semitones[] = {0, 3, 7, 0, 3, 7};
  for (int t = 0; t < 6; ++t) EXPECT_EQ(trace[t].channels[0].periodDelta, 64 * semitones[t]) << "tick " << t;
  EXPECT_EQ(trace[6].channels[0].periodDelta, 0) << "the next row starts again without offset";

  auto description = Module({{0, 0, NoteCell(0, 0x37)}});
  description.flags = 0;  // Amiga periods: the offset is the difference of the two notes' periods
  auto amiga = Load(description);
  const auto amigaTrace = Play(*amiga, 3);
  // Amiga periods are not evenly spaced, so the expected offset is no fixed multiple of the
  // semitone and has to be computed from the base note. NoteToPeriod counts notes from 0, so cell
  // note 49 is 48 here.
  EXPECT_EQ(amigaTrace[1].channels[0].periodDelta,
            quandrel::NoteToPeriod(48 + 3, 0, false) - quandrel::NoteToPeriod(48, 0, false));
  EXPECT_EQ(amigaTrace[2].channels[0].periodDelta,
            quandrel::NoteToPeriod(48 + 7, 0, false) - quandrel::NoteToPeriod(48, 0, false));
  EXPECT_LT(amigaTrace[2].channels[0].periodDelta, 0);
}

TEST(PitchEffects, SetFinetuneChangesTheSharedSampleForLaterNotes) {
  // E5F on channel 0; channel 1 plays the same sample one row later.
  auto s = Load(Module({{0, 0, NoteCell(14, 0x5F)}, {1, 1, NoteCell()}, {2, 0, NoteCell()}}, 2));
  // Snapshots 0, 6 and 12 are the first ticks of rows 0, 1 and 2.
  const auto trace = Play(*s, 13);
  EXPECT_EQ(trace[0].channels[0].notePeriod, C4Period) << "this row's period is already computed";
  EXPECT_EQ(trace[6].channels[1].notePeriod, C4Period - 7) << "15 / 2 on every channel";
  // Row 2 carries no finetune effect, so the 7 comes from the sample: the change lasts in the
  // loaded song, and another test playing the same song object would inherit it.
  EXPECT_EQ(trace[12].channels[0].notePeriod, C4Period - 7);
}

}  // namespace
