// The volume column and the volume and panning effects: what each leaves in the channel at the
// row start and at the end of the row, unclamped, and the song-wide global volume slide.
#include <gtest/gtest.h>

#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;

// The expected values are those after tick 0 and after tick 5, the first and last ticks of a
// six-tick row.
struct RowCase {
  const char* name;
  xm::CellDescription cell;
  int32_t atRowStart, atRowEnd;
};

// A note row (sample volume 40, panning 100) with the given volume column and effect.
void CheckRow(const RowCase& c, int32_t quandrel::ChannelState::*field) {
  SCOPED_TRACE(c.name);
  auto s = Load(Module({{0, 0, c.cell}}));
  const auto trace = Play(*s, 6);
  // The pointer to member lets volume and panning share this check.
  EXPECT_EQ(trace[0].channels[0].*field, c.atRowStart);
  EXPECT_EQ(trace[5].channels[0].*field, c.atRowEnd);
}

// Column slides run on tick 0 too, effect slides on the five ticks after it. So 0x65 gives 40 - 5
// = 35 at the row start and 40 - 30 = 10 at the end, while 520 gives 40 + 5 * 2 = 50. Together,
// 0x6F and A0F take 15 on tick 0 and 30 on each later tick: 25 - 150 = -125.
TEST(VolumeColumn, Volume) {
  const RowCase cases[] = {
      {"0x10 sets 0", NoteCell(0, 0, 0x10), 0, 0},
      {"0x50 sets 64", NoteCell(0, 0, 0x50), 64, 64},
      {"0x51 does nothing", NoteCell(0, 0, 0x51), 40, 40},
      {"0x0F does nothing", NoteCell(0, 0, 0x0F), 40, 40},
      {"0x65 slides down on all six ticks", NoteCell(0, 0, 0x65), 35, 10},
      {"0x75 slides up on all six ticks, unclamped", NoteCell(0, 0, 0x75), 45, 70},
      {"0x85 slides down once", NoteCell(0, 0, 0x85), 35, 35},
      {"0x95 slides up once", NoteCell(0, 0, 0x95), 45, 45},
      {"volume column first: 0x30 with C40", NoteCell(12, 0x40, 0x30), 64, 64},
      {"C80 is not clamped", NoteCell(12, 0x80), 128, 128},
      {"0x6F then A0F goes below 0", NoteCell(10, 0x0F, 0x6F), 25, -125},
      {"5xy slides like Axy", NoteCell(5, 0x20), 40, 50},
      {"6xy slides like Axy", NoteCell(6, 0x03), 40, 25},
  };
  for (const RowCase& c : cases) CheckRow(c, &quandrel::ChannelState::volume);
}

// A set value is the low digit times 16, so 0xCF reaches 240. The P slides skip tick 0: PF0 from 0
// gives 5 * 15 = 75. From 32, P0F passes 17 and 2 and then stops at 0.
TEST(VolumeColumn, Panning) {
  const RowCase cases[] = {
      {"0xC8 sets 128", NoteCell(0, 0, 0xC8), 128, 128},
      {"0xCF sets 240, never 255", NoteCell(0, 0, 0xCF), 240, 240},
      {"0xD3 slides left on all six ticks", NoteCell(0, 0, 0xD3), 97, 82},
      {"0xEF slides right on all six ticks", NoteCell(0, 0, 0xEF), 115, 190},
      {"8xx sets", NoteCell(8, 0xFF), 255, 255},
      {"E8y sets 16 * y", NoteCell(14, 0x8F), 240, 240},
      {"PF0 slides right by 15 a tick", NoteCell(25, 0xF0, 0xC0), 0, 75},
      {"P0F slides left, at least 0", NoteCell(25, 0x0F), 100, 25},
      {"P0F stops at 0", NoteCell(25, 0x0F, 0xC2), 32, 0},
  };
  for (const RowCase& c : cases) CheckRow(c, &quandrel::ChannelState::panning);
}

TEST(VolumeColumn, PanningSlideLeavesNoMoreThan255) {
  auto s = Load(Module({{0, 0, NoteCell(25, 0xF0, 0xCF)}}));  // 240, then up 15 a tick
  const auto trace = Play(*s, 6);
  // 240 + 15 is exactly 255, so this tick needs no limit. The last one does: five steps would give
  // 315.
  EXPECT_EQ(trace[1].channels[0].panning, 255);
  EXPECT_EQ(trace[5].channels[0].panning, 255);
}

TEST(VolumeEffects, SlidesAreNotClampedAndShareTheirMemory) {
  // A0F over a row: 40 - 75 = -35; then A50 up 25: still below zero, still silent.
  auto s = Load(Module({{0, 0, NoteCell(10, 0x0F)}, {1, 0, EffectCell(10, 0x50)}, {2, 0, EffectCell(6, 0x00)}}));
  const auto trace = Play(*s, 18);
  // Indexes 5, 11 and 17 are the last ticks of the three rows. Rows 1 and 2 carry no note, so the
  // volume goes on from where the row before left it.
  EXPECT_EQ(trace[5].channels[0].volume, -35);
  EXPECT_EQ(trace[11].channels[0].volume, -10);
  EXPECT_EQ(trace[11].voices[0].volume, 0u) << "the voice update clamps";
  EXPECT_EQ(trace[17].channels[0].volume, 15) << "600 repeats the memory of A50";
}

TEST(VolumeEffects, FineVolumeSlidesShareOneMemoryWithItsDirection) {
  auto s = Load(Module({{0, 0, NoteCell(14, 0xA3)},
                        {1, 0, EffectCell(14, 0xA0)},
                        {2, 0, EffectCell(14, 0xB2)},
                        {3, 0, EffectCell(14, 0xA0)}}));
  const auto trace = Play(*s, 24);
  EXPECT_EQ(trace[0].channels[0].volume, 43);
  EXPECT_EQ(trace[5].channels[0].volume, 43) << "once per row";
  // EA0 takes the 3 from EA3: 43 + 3 = 46. EB2 then subtracts 2 and replaces the memory, direction
  // included.
  EXPECT_EQ(trace[6].channels[0].volume, 46);
  EXPECT_EQ(trace[12].channels[0].volume, 44);
  EXPECT_EQ(trace[18].channels[0].volume, 42) << "EA0 repeats the last fine slide, EB2, downward";
}

TEST(GlobalVolume, SetAndSlideWithOneMemoryForTheSong) {
  // G30 sets 48; H02 in channel 0 and H00 in channel 1 both slide by the shared memory.
  auto s = Load(Module({{0, 0, NoteCell(16, 0x30)}, {1, 0, NoteCell(17, 0x02)}, {1, 1, NoteCell(17, 0x00)}}, 2));
  const auto trace = Play(*s, 12);
  EXPECT_EQ(trace[5].globalVolume, 48);
  // Tick 6 is the row start and does not slide. From tick 7 on, both channels take 2 each, so five
  // ticks remove 5 * 4 = 20 and leave 28.
  EXPECT_EQ(trace[7].globalVolume, 48 - 4) << "twice per tick";
  EXPECT_EQ(trace[11].globalVolume, 48 - 20);
  EXPECT_EQ(s->playback.globalVolumeSlideSpeed, 2);

  auto up = Load(Module({{0, 0, NoteCell(17, 0x30)}}));
  // Five steps of 3 from the starting value 64 give 79.
  EXPECT_EQ(Play(*up, 6)[5].globalVolume, 64 + 15) << "not clamped";
}

}  // namespace
