// The sequencer's timing and row rules, run tick by tick on modules from the XM builder.
#include "player/replay/sequencer.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using quandrel::NextTick;
using quandrel::TickResult;

// Where one tick played: order and row as they stand after the tick ran, `tick` as it stood
// before.
struct TickRecord {
  // The member order matters, because the tests build records as {order, row, tick, frames}.
  int32_t order, row, tick;
  int32_t samplesPerTick;
  bool operator==(const TickRecord&) const = default;
};

std::ostream& operator<<(std::ostream& out, const TickRecord& r) {
  return out << "{order " << r.order << " row " << r.row << " tick " << r.tick << " frames " << r.samplesPerTick << "}";
}

// Runs `ticks` ticks (or until the song ends) and records where each tick played.
std::vector<TickRecord> RunTicks(xm::TestSong& song, int ticks, bool stopAtEnd = false, bool* ended = nullptr,
                                 quandrel::ControlMailbox* mailbox = nullptr) {
  quandrel::PlaybackState& playback = song.playback;
  // Written on every call, so a later call without the argument switches the stop off again. The
  // rest of the playback state carries over, which lets tests run a song in several steps.
  playback.end.atOrderListEnd = stopAtEnd;
  std::vector<TickRecord> records;
  for (int i = 0; i < ticks; ++i) {
    // Read before NextTick, which moves the counter on. Order and row are read after it, because a
    // row start changes them: call 6 at speed 6 sees tick 0 and leaves row 1 behind.
    const int32_t tick = playback.tick;
    // The call that reports the end adds no record, so the record count is the number of ticks
    // played.
    if (NextTick(song.model, playback, mailbox) == TickResult::SongEnded) {
      // Set but never cleared here, so the caller has to start it at false.
      if (ended) *ended = true;
      break;
    }
    records.push_back({playback.orderPos, playback.row, tick, playback.samplesPerTick});
  }
  return records;
}

// Rows where a row start happened, as (order, row).
std::vector<std::pair<int32_t, int32_t>> RowStarts(const std::vector<TickRecord>& records) {
  std::vector<std::pair<int32_t, int32_t>> rows;
  for (const TickRecord& r : records) {
    // A run that begins in the middle of a row leaves that row out. At speed 0 the counter stays
    // at 0 and each tick counts as a row start.
    if (r.tick == 0) rows.emplace_back(r.order, r.row);
  }
  return rows;
}

xm::CellDescription Effect(uint8_t effect, uint8_t parameter) { return {.effect = effect, .parameter = parameter}; }

// A module of `orders` order positions over patterns of 64 rows, `channels` channels, with the
// given cells placed at (pattern, row, channel).
struct PlacedCell {
  int pattern, row, channel;
  xm::CellDescription cell;
};

xm::ModuleDescription Module(int orders, int channels, const std::vector<PlacedCell>& placed, int patterns = 1) {
  xm::ModuleDescription description;
  description.channelWord = static_cast<uint16_t>(channels);
  description.songLength = static_cast<uint16_t>(orders);
  description.orders.assign(orders, 0);
  // Orders cycle through the patterns: with one pattern all play pattern 0, and with as many
  // patterns as orders, order i plays pattern i.
  for (int i = 0; i < orders; ++i) description.orders[i] = static_cast<uint8_t>(i % patterns);
  description.patterns.assign(patterns, xm::PatternDescription{});
  for (auto& pattern : description.patterns) pattern.cells.assign(64 * channels, {});
  // Cells lie row by row. With 2 channels, row 1 channel 1 is cell 1 * 2 + 1 = 3.
  for (const PlacedCell& p : placed) description.patterns[p.pattern].cells[p.row * channels + p.channel] = p.cell;
  return description;
}

std::unique_ptr<xm::TestSong> Load(const xm::ModuleDescription& description) {
  auto loaded = xm::LoadFromMemory(xm::BuildModule(description));
  // EXPECT rather than ASSERT, because ASSERT needs a function that returns void. A failed load is
  // reported and the test goes on.
  EXPECT_TRUE(loaded->loaded);
  return loaded;
}

TEST(Sequencer, RowsLastSpeedTicksOfSamplesPerTick) {
  auto s = Load(Module(1, 2, {}));
  const auto records = RunTicks(*s, 13);
  ASSERT_EQ(records.size(), 13u);
  // Speed 6, BPM 125: 960 frames a tick, so rows start at frames 0, 5760, 11520.
  for (size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i], (TickRecord{0, static_cast<int32_t>(i / 6), static_cast<int32_t>(i % 6), 960})) << i;
  }
}

// EE2 repeats the row twice more, so row 1 lasts 6 * (1 + 2) = 18 ticks, counted 0 to 17 without
// going back to 0. Row 0 fills records 0 to 5, row 1 fills 6 to 23, and row 2 starts at record 24.
TEST(Sequencer, PatternDelayLengthensOneRow) {
  auto s = Load(Module(1, 1, {{0, 1, 0, Effect(14, 0xE2)}}));
  const auto records = RunTicks(*s, 6 + 18 + 7);
  EXPECT_EQ(records[6 + 17], (TickRecord{0, 1, 17, 960}));
  EXPECT_EQ(records[6 + 18], (TickRecord{0, 2, 0, 960}));
  EXPECT_EQ(records[6 + 18 + 6], (TickRecord{0, 3, 0, 960}));
}

// The parameter of D is read as two decimal digits, so 0x32 means row 32. Channels run from left
// to right: D after B keeps B's order and sets the row, while B after D puts the row back to 0. A
// break on the last order wraps to order 0 and does not count as the list's end, even with the
// stop switched on.
TEST(Sequencer, JumpsAndBreaksChooseTheNextRow) {
  const struct {
    const char* name;
    std::vector<PlacedCell> cells;
    int orders;
    bool stopAtEnd;
    std::pair<int32_t, int32_t> nextRow;
  } cases[] = {
      {"D32 on order 3 of 10", {{3, 0, 0, Effect(13, 0x32)}}, 10, false, {4, 32}},
      {"D32 on the last order", {{9, 0, 0, Effect(13, 0x32)}}, 10, false, {0, 32}},
      {"D32 on the last order with StopAtEnd", {{9, 0, 0, Effect(13, 0x32)}}, 10, true, {0, 32}},
      {"B05 then D10", {{0, 0, 0, Effect(11, 5)}, {0, 0, 1, Effect(13, 0x10)}}, 10, false, {5, 10}},
      {"D10 then B05", {{0, 0, 0, Effect(13, 0x10)}, {0, 0, 1, Effect(11, 5)}}, 10, false, {5, 0}},
      {"B beyond the song", {{0, 0, 0, Effect(11, 10)}}, 10, false, {0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Load(Module(c.orders, 2, c.cells, 10));
    const int firstOrder = c.cells.front().pattern;
    // Starts the song at the order that holds the cell. Order and pattern numbers agree here
    // because ten orders play ten patterns.
    s->playback.pendingOrder = firstOrder;
    bool ended = false;
    // Six ticks of the first row and one more, which is the start of the row under test.
    const auto records = RunTicks(*s, 7, c.stopAtEnd, &ended);
    EXPECT_FALSE(ended);
    const auto rows = RowStarts(records);
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], std::make_pair(firstOrder, 0));
    EXPECT_EQ(rows[1], c.nextRow);
  }
}

// Parameters below 0x20 set the speed, the others the BPM. Frames per tick are 48000 * 2.5 / BPM,
// rounded down: 120000 / 32 = 3750 and 120000 / 255 = 470.
TEST(Sequencer, SpeedAndTempo) {
  const struct {
    uint8_t parameter;
    int32_t speed, samplesPerTick;
  } cases[] = {{0x00, 0, 960}, {0x1F, 31, 960}, {0x20, 6, 3750}, {0xFF, 6, 470}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.parameter);
    auto s = Load(Module(1, 1, {{0, 0, 0, Effect(15, c.parameter)}}));
    const auto records = RunTicks(*s, 3);
    EXPECT_EQ(s->playback.speed, c.speed);
    EXPECT_EQ(records[0].samplesPerTick, c.samplesPerTick) << "a tempo change counts for its own tick";
    if (c.speed == 0) {
      EXPECT_EQ(RowStarts(records).size(), 3u) << "speed 0: every tick is a row start";
    }
  }
}

TEST(Sequencer, TheSongEndsOrRestartsAfterTheLastOrder) {
  auto description = Module(3, 1, {});
  description.restartPosition = 1;
  auto s = Load(description);
  bool ended = false;
  // Three orders of 64 rows at 6 ticks are 1152 ticks. The one after them is the first tick at the
  // restart position.
  auto records = RunTicks(*s, 3 * 64 * 6 + 1, false, &ended);
  EXPECT_FALSE(ended);
  EXPECT_EQ(records.back(), (TickRecord{1, 0, 0, 960})) << "on at the restart position";

  auto again = Load(description);
  // `ended` is still false from the first run, so a true value can come from this run alone.
  records = RunTicks(*again, 3 * 64 * 6 + 1, true, &ended);
  EXPECT_TRUE(ended);
  // 191 rows * 6 = 1146 ticks: with this stop the last row does not sound at all.
  EXPECT_EQ(records.size(), static_cast<size_t>((3 * 64 - 1) * 6)) << "ends at the start of the last row";
}

// A module with one instrument whose sample has volume 40 and panning 100.
xm::ModuleDescription WithInstrument(xm::ModuleDescription description, uint16_t fadeout = 0) {
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  // XM stores sample data as differences between neighbours, so the constant level 50 is encoded
  // before it goes into the module.
  sample.data = xm::DeltaCode8(std::vector<int8_t>(64, 50));
  sample.volume = 40;
  sample.panning = 100;
  instrument.samples = {sample};
  instrument.fadeout = fadeout;
  description.instruments = {instrument};
  return description;
}

TEST(Sequencer, KeyOffByEffectKIgnoresItsParameter) {
  auto s = Load(WithInstrument(Module(1, 1, {{0, 0, 0, {.note = 49, .instrument = 1}}, {0, 1, 0, Effect(20, 5)}})));
  // Plays row 0 to its end. The next single tick is the start of row 1, where K05 acts at once
  // instead of waiting for tick 5.
  RunTicks(*s, 6);
  EXPECT_EQ(s->playback.channels[0].released, 0);
  RunTicks(*s, 1);
  EXPECT_EQ(s->playback.channels[0].released, 1) << "at the row start, whatever K's parameter";
  EXPECT_EQ(s->playback.channels[0].envVolume, 0) << "no volume envelope: the note is cut";
}

// Row 1 lowers the volume to 16 with column value 0x20, so a volume of 40 on row 2 can come from
// nothing but the sample's default. Cell note 49 is kept as 48 in the channel, counted from 0.
TEST(Sequencer, TonePortamentoRowKeepsThePitchButTakesTheInstrumentDefaults) {
  auto s = Load(WithInstrument(Module(1, 1,
                                      {{0, 0, 0, {.note = 49, .instrument = 1}},
                                       {0, 1, 0, {.volume = 0x20}},
                                       {0, 2, 0, {.note = 61, .instrument = 1, .effect = 3, .parameter = 0}}})));
  RunTicks(*s, 12);
  quandrel::ChannelState& channel = s->playback.channels[0];
  // Copied before row 2 starts, since `channel` is a reference and shows the new state after the
  // next tick.
  const int32_t periodBefore = channel.period;
  const quandrel::Voice* voiceBefore = channel.voice;
  EXPECT_EQ(channel.note, 48);
  RunTicks(*s, 1);
  EXPECT_EQ(channel.note, 48) << "the note is not latched";
  EXPECT_EQ(channel.period, periodBefore) << "the period does not jump";
  EXPECT_EQ(channel.voice, voiceBefore) << "no new voice";
  EXPECT_EQ(channel.volume, 40) << "the sample's default volume";
  // Twelve semitones up at 64 period units each make the target 768 smaller. Only the target
  // moves, as the row start itself does not slide.
  EXPECT_EQ(channel.notePeriod, periodBefore - 12 * 64) << "the new note is the portamento's target";
}

// Row 62 starts a note and row 63 releases it (note 97 is key-off), so a fade-out is under way
// when order 1 begins. Pattern 1 has 4 rows but no packed data.
TEST(Sequencer, RowsOfAPatternWithoutCellsPassUntouched) {
  auto description = WithInstrument(Module(2, 1, {{0, 63, 0, {.note = 97}}}, 2), 1000);
  description.patterns[1].packedData = std::vector<uint8_t>{};
  description.patterns[1].packedSize = 0;
  description.patterns[1].rows = 4;
  description.patterns[0].cells[62] = {.note = 49, .instrument = 1};
  auto s = Load(description);
  RunTicks(*s, 63 * 6 + 1);  // to the key-off row of pattern 0
  quandrel::ChannelState& channel = s->playback.channels[0];
  // The remaining ticks of row 63. The fade starts from 65536, so a smaller value proves that it
  // runs before the empty pattern is reached.
  RunTicks(*s, 5);
  // A copy, to compare with the live value behind `channel` after the 24 ticks of order 1.
  const int32_t fadeout = channel.fadeoutVolume;
  EXPECT_LT(fadeout, 65536);
  const auto records = RunTicks(*s, 4 * 6);
  EXPECT_EQ(RowStarts(records).size(), 4u);
  EXPECT_EQ(records.front().order, 1);
  EXPECT_EQ(channel.fadeoutVolume, fadeout) << "no fade-out runs in rows without cells";
  EXPECT_EQ(RunTicks(*s, 1).front().order, 0) << "the rows still count";
}

TEST(Sequencer, ARowBeyondThePatternPlaysEmptyThenMovesOn) {
  auto description = Module(2, 1, {{0, 0, 0, Effect(13, 0x99)}}, 2);  // break to row 99 of a 64-row pattern
  description.patterns[1].rows = 100;
  description.patterns[1].cells.resize(100);
  // F03 lies exactly where the break lands, but in pattern 1, which the orders below leave out.
  // Reading it would change the speed to 3.
  description.patterns[1].cells[99] = Effect(15, 3);
  description.orders = {0, 0};  // the break lands in pattern 0 again, which has only 64 rows
  auto s = Load(description);
  // Row 0, then row 99 as a silent row of full length, then the next row start. Order 1 is the
  // last, so that start is order 0 row 0.
  const auto records = RunTicks(*s, 6 + 6 + 1);
  const auto rows = RowStarts(records);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], std::make_pair(1, 99));
  EXPECT_EQ(s->playback.speed, 6) << "nothing was read past the pattern";
  EXPECT_EQ(rows[2], std::make_pair(0, 0));
}

// A jump request is taken whole at the next row start and wins over the row's own Bxx, Dxx and
// advance: row 0 of the requested order, clamped to the song.
TEST(Sequencer, AJumpRequestWinsAtTheNextRowStart) {
  const struct {
    const char* name;
    std::vector<PlacedCell> cells;
    uint32_t requested;
    std::pair<int32_t, int32_t> landed;
  } cases[] = {
      {"plain rows", {}, 3, {3, 0}},
      {"over B05 of the row under way", {{0, 0, 0, Effect(11, 5)}}, 3, {3, 0}},
      {"over D32 of the row under way", {{0, 0, 1, Effect(13, 0x32)}}, 3, {3, 0}},
      {"over a pattern loop", {{0, 0, 0, Effect(14, 0x60)}, {0, 0, 1, Effect(14, 0x63)}}, 2, {2, 0}},
      {"past the song", {}, 10, {0, 0}},
      {"the low 16 bits only", {}, 0x10004, {4, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Load(Module(10, 2, c.cells, 10));
    quandrel::ControlMailbox mailbox;
    // Two of the row's six ticks. The second run adds the other four, the six of the landing row
    // and one more, so its first recorded row start is the landing itself.
    RunTicks(*s, 2, false, nullptr, &mailbox);  // inside row 0, its effects already run
    quandrel::RequestJump(mailbox, c.requested);
    const auto rows = RowStarts(RunTicks(*s, 4 + 6 + 1, false, nullptr, &mailbox));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0], c.landed) << "the row under way finishes, the next row start takes the jump";
    EXPECT_EQ(rows[1], std::make_pair(c.landed.first, 1));
    // Zero means that no request is waiting, so the same jump cannot be taken twice.
    EXPECT_EQ(mailbox.jumpRequest.load(), 0u) << "taken";
  }
}

// A pass ends at the row start that goes back to an order position already played in it, or at
// the restart after the last one; the rule ends the song there after the passes asked for.
TEST(Sequencer, PassesEndWhereTheSongGoesBack) {
  const struct {
    const char* name;
    std::vector<PlacedCell> cells;
    int orders;
    uint32_t passes;
    int ticks;  // ticks played before the end
    quandrel::PassEnd passEnd;
  } cases[] = {
      {"the order list runs out", {}, 2, 1, 2 * 64 * 6, {1, 63, 0, 0, true}},
      {"two passes of it", {}, 2, 2, 2 * 2 * 64 * 6, {1, 63, 0, 0, true}},
      {"B00 on order 1", {{1, 9, 0, Effect(11, 0)}}, 3, 1, (64 + 10) * 6, {1, 9, 0, 0, false}},
      {"B01 to itself", {{1, 0, 0, Effect(11, 1)}}, 3, 1, (64 + 1) * 6, {1, 0, 1, 0, false}},
      {"a break on the last order goes back to 0",
       {{2, 4, 0, Effect(13, 0x10)}},
       3,
       1,
       (128 + 5) * 6,
       {2, 4, 0, 10, false}},
      {"B02 forward skips order 1, no pass ends there",
       {{0, 0, 0, Effect(11, 2)}},
       3,
       1,
       (1 + 64) * 6,
       {2, 63, 0, 0, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Load(Module(c.orders, 1, c.cells, c.orders));
    // Unlike the stop at the order list's end, this rule lets the last row play: two orders give 2
    // * 64 * 6 = 768 ticks.
    s->playback.end.passes = c.passes;
    bool ended = false;
    // The limit keeps a song that fails to end from running forever. The assertion below then
    // reports it.
    const auto records = RunTicks(*s, 100000, false, &ended);
    ASSERT_TRUE(ended);
    EXPECT_EQ(records.size(), static_cast<size_t>(c.ticks));
    const quandrel::PassEnd& end = s->playback.lastPassEnd;
    EXPECT_EQ(end.fromOrder, c.passEnd.fromOrder);
    EXPECT_EQ(end.fromRow, c.passEnd.fromRow);
    EXPECT_EQ(end.toOrder, c.passEnd.toOrder);
    EXPECT_EQ(end.toRow, c.passEnd.toRow);
    EXPECT_EQ(end.restarted, c.passEnd.restarted);
    EXPECT_EQ(s->playback.passesPlayed, c.passes);
  }
}

// A jump from outside starts a pass afresh: going back to where the user jumped from is no end.
TEST(Sequencer, AJumpRequestStartsThePassAfresh) {
  auto s = Load(Module(3, 1, {}, 3));
  s->playback.end.passes = 1;
  quandrel::ControlMailbox mailbox;
  RunTicks(*s, 2 * 64 * 6 + 1, false, nullptr, &mailbox);  // into order 2
  quandrel::RequestJump(mailbox, 0);
  bool ended = false;
  const auto records = RunTicks(*s, 100000, false, &ended, &mailbox);
  ASSERT_TRUE(ended);
  // Five ticks finish the row under way, then 1152 follow. If orders 0 to 2 still counted as
  // played, the song would end after those five.
  EXPECT_EQ(records.size(), static_cast<size_t>(5 + 3 * 64 * 6)) << "orders 0, 1 and 2 again, to the list's end";
}

}  // namespace
