// The XM loader: what it rejects, the oddities it accepts, and the model it builds.
#include "player/loader/load_module.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "player/source/source_kinds.h"
#include "tests/support/model_invariants.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;
using xm::CellDescription;
using xm::InstrumentDescription;
using xm::ModuleDescription;
using xm::PatternDescription;
using xm::SampleDescription;

// Takes the sample by value and moves it in, so a test can pass a braced description that names
// just the fields its case is about, and still get an instrument with one sample.
InstrumentDescription OneSampleInstrument(SampleDescription sample = {.data = {1, 2, 3, 4}}) {
  InstrumentDescription ins;
  ins.samples.push_back(std::move(sample));
  return ins;
}

// `change` edits a fresh default description in place before it is built into bytes, so a case
// states just how it differs from a plain module.
struct Case {
  const char* name;
  std::function<void(ModuleDescription&)> change;
};

// A module of 255 instruments of one sample each of `frames` 8-bit frames, as a hostile file
// declares them, with `heldFrames` bytes of data in the file for each.
ModuleDescription ManyLongSamples(uint32_t frames, uint32_t heldFrames) {
  // `.length` is what the sample header claims and `.data` what the file really holds. The two are
  // set apart so that a test can make the claim far larger than the file: 4194303 frames declared
  // with one byte behind them.
  ModuleDescription m;
  m.instruments.assign(255, OneSampleInstrument({.data = std::vector<uint8_t>(heldFrames, 1), .length = frames}));
  return m;
}

// Each case makes one change to a default module, which loads by itself in the next test, so the
// reason reported must come from that change.
TEST(LoadModule, RejectsExactlyTheImpossibleValues) {
  // The values sit one step past a limit where there is one; the next test takes the last good
  // value. A 16-bit length is in bytes, so 2 * 4194304 declares 4194304 frames and shows that the
  // limit counts frames. The last case has no bad field: 255 * 1100000 frames of two bytes come to
  // 561 MB of decoded data, too much for one song.
  const struct {
    const char* name;
    std::function<void(ModuleDescription&)> change;
    LoadError reason;
  } cases[] = {
      {"pattern count 0", [](ModuleDescription& m) { m.patternCount = 0; }, LoadError::NoPatterns},
      {"song length 0", [](ModuleDescription& m) { m.songLength = 0; }, LoadError::BadSongLength},
      {"song length 257", [](ModuleDescription& m) { m.songLength = 257; }, LoadError::BadSongLength},
      {"channel low byte 0", [](ModuleDescription& m) { m.channelWord = 0x0100; }, LoadError::BadChannelCount},
      {"65 channels", [](ModuleDescription& m) { m.channelWord = 65; }, LoadError::BadChannelCount},
      {"pattern with data and 0 rows",
       [](ModuleDescription& m) { m.patterns[0] = {.rows = 0, .packedData = {{0x80}}}; }, LoadError::BadPatternRows},
      {"pattern with 257 rows", [](ModuleDescription& m) { m.patterns[0].rows = 257; }, LoadError::BadPatternRows},
      {"sample header size 41",
       [](ModuleDescription& m) {
         // The instrument needs a sample for this case to fail: the next test shows that even a
         // header size of 999 is accepted when there are no samples to read with it.
         m.instruments = {OneSampleInstrument()};
         m.instruments[0].sampleHeaderSize = 41;
       },
       LoadError::BadSampleHeaderSize},
      {"17 samples",
       [](ModuleDescription& m) {
         // Only the declared count is raised, and one sample is really there. 17 is one more than
         // the 16 that the next test accepts, so the loader has to refuse the number itself.
         m.instruments = {OneSampleInstrument()};
         m.instruments[0].sampleCount = 17;
       },
       LoadError::TooManySamples},
      {"8-bit sample of 4194304 frames",
       [](ModuleDescription& m) { m.instruments = {OneSampleInstrument({.length = 4194304})}; },
       LoadError::SampleTooLong},
      {"16-bit sample of 4194304 frames",
       [](ModuleDescription& m) { m.instruments = {OneSampleInstrument({.length = 2 * 4194304, .type = 0x10})}; },
       LoadError::SampleTooLong},
      {"too long a sample after a good one",
       [](ModuleDescription& m) {
         // The bad length is in the second sample, so a check of the first header alone would miss
         // it. 0xFFFFFFFF also catches arithmetic in 32 bits, where adding spare frames or
         // doubling for two bytes a frame would wrap round.
         m.instruments = {OneSampleInstrument()};
         m.instruments[0].samples.push_back({.length = 0xFFFFFFFF});
       },
       LoadError::SampleTooLong},
      {"more than a song may take: 255 samples of 1.1 MB each, all in the file",
       [](ModuleDescription& m) { m = ManyLongSamples(1100000, 1100000); }, LoadError::OutOfMemory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDescription m;
    c.change(m);
    const std::vector<uint8_t> bytes = xm::BuildModule(m);
    // A new song for each case, so an error left by an earlier one cannot pass for the expected
    // reason.
    LoadedSong song;
    EXPECT_FALSE(song.LoadFromMemory(bytes.data(), bytes.size()));
    // The exact reason matters, not just the failure: a module refused by some other check would
    // pass the line above and leave the intended check untested.
    EXPECT_EQ(song.error, c.reason) << DescribeLoadError(song.error);
  }
}

// The counterpart of the test above: extremes that are still legal, and nonsense in fields the
// loader tolerates. Loading is only half of it, since the finished model must also keep the rules
// that other code relies on.
TEST(LoadModule, AcceptsTheOddValuesItCanPlay) {
  const Case cases[] = {
      {"plain module", [](ModuleDescription&) {}},
      {"channel word 0x0104", [](ModuleDescription& m) { m.channelWord = 0x0104; }},
      {"64 channels", [](ModuleDescription& m) { m.channelWord = 64; }},
      {"song length 256", [](ModuleDescription& m) { m.songLength = 256; }},
      {"BPM and speed 0", [](ModuleDescription& m) { m.bpm = 0, m.tempo = 0; }},
      {"restart past the song", [](ModuleDescription& m) { m.restartPosition = 300; }},
      {"any text and version", [](ModuleDescription& m) { m.idText = "nonsense", m.version = 0x9999; }},
      {"pattern without data, 0 rows", [](ModuleDescription& m) { m.patterns[0] = {.rows = 0, .packedSize = 0}; }},
      {"pattern without data, 300 rows",
       [](ModuleDescription& m) {
         // 300 rows are fine here because the pattern stores no cells. With data behind it, 257
         // rows are already refused.
         m.patterns[0] = {.rows = 300, .packedData = std::vector<uint8_t>{}, .packedSize = 0};
       }},
      {"256 rows", [](ModuleDescription& m) { m.patterns[0].rows = 256; }},
      {"sample of 4194303 frames",
       [](ModuleDescription& m) { m.instruments = {OneSampleInstrument({.length = 2 * 4194303 + 1, .type = 0x10})}; }},
      {"instrument with 16 samples, 40-byte headers",
       [](ModuleDescription& m) {
         // 16 is the largest sample count accepted and fills each sample slot of the instrument,
         // so no null slot is left after the last sample.
         m.instruments = {
             InstrumentDescription{.samples = std::vector<SampleDescription>(16, SampleDescription{.data = {9}})}};
       }},
      {"sample header size 999 without samples",
       [](ModuleDescription& m) { m.instruments = {InstrumentDescription{.sampleHeaderSize = 999}}; }},
      {"no instruments", [](ModuleDescription& m) { m.instruments.clear(); }},
      {"cut short inside the sample data",
       [](ModuleDescription& m) {
         // The header claims 5000 bytes and the file ends after three. This must load as a shorter
         // sample, not fail as a broken file.
         m.instruments = {OneSampleInstrument({.data = {1, 2, 3}, .length = 5000})};
       }},
      {"cut short inside 16-bit and ADPCM data",
       [](ModuleDescription& m) {
         m.instruments = {OneSampleInstrument({.data = {1, 2, 3}, .length = 5000, .type = 0x10}),
                          OneSampleInstrument({.data = {}, .length = 5000, .packing = AdpcmPacking})};
       }},
      {"255 samples declared at 4 M frames with a byte each in the file",
       [](ModuleDescription& m) { m = ManyLongSamples(4194303, 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ModuleDescription m;
    c.change(m);
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    // ASSERT leaves the whole test, so a case that does not load also stops the cases after it.
    // That is wanted here, as the next line reads the model.
    ASSERT_NE(loaded->loaded, 0);
    xm::ExpectSongInvariants(loaded->model);
  }
}

TEST(LoadModule, ChannelWordGivesChannelsAndGlobalVolumeSlideMemory) {
  ModuleDescription m;
  // The word is split into two bytes: the low byte 4 is the channel count, and the high byte 1 is
  // the global volume slide speed. That is why 0x0100 is refused elsewhere as zero channels and
  // not taken as 256.
  m.channelWord = 0x0104;
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  EXPECT_EQ(loaded->model.channelCount, 4u);
  EXPECT_EQ(loaded->model.globalVolumeSlideSpeed, 1);
  EXPECT_EQ(loaded->playback.globalVolumeSlideSpeed, 1) << "the playback starts with it";
}

// The slot count is the larger of the stored patterns and the highest order within the song plus
// one. Order 3 with 2 stored gives 4 slots, orders up to 7 with 5 stored give 8, and orders up to
// 3 with 10 stored give 10.
TEST(LoadModule, PatternSlotsCoverStoredAndNamedPatterns) {
  struct SlotCase {
    std::vector<uint8_t> orders;
    uint16_t stored;
    uint16_t expectedSlots;
  } cases[] = {{{3}, 2, 4}, {{0, 1, 2, 3, 4, 5, 6, 7}, 5, 8}, {{0, 1, 2, 3}, 10, 10}};
  for (const SlotCase& c : cases) {
    SCOPED_TRACE(c.expectedSlots);
    ModuleDescription m;
    m.channelWord = 3;
    m.orders = c.orders;
    // Taken before the extra order 200 is added below, so that order lies outside the song. If it
    // were counted, the table would grow to 201 slots.
    m.songLength = static_cast<uint16_t>(c.orders.size());
    // Two rows and note 5 mark a stored pattern; a slot made up by the loader has 64 empty rows,
    // so the checks below can tell them apart.
    m.patterns.assign(c.stored, PatternDescription{.rows = 2, .cells = {{.note = 5}}});
    m.orders.push_back(200);  // past the song length: not counted
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    const SongModel& song = loaded->model;
    ASSERT_EQ(song.patternSlotCount, c.expectedSlots);
    for (uint32_t p = 0; p < song.patternSlotCount; ++p) {
      const PatternSlot& slot = song.patternTable[p];
      ASSERT_NE(slot.cells, nullptr);
      if (p < c.stored) {
        EXPECT_EQ(slot.rowCount, 2);
        EXPECT_EQ(slot.cells[0].note, 5);
      } else {
        EXPECT_EQ(slot.rowCount, 64);
        // A named but unstored pattern gets real, empty cells, 64 rows of 3 channels. Note and
        // effect are joined with OR, so one comparison with 0 covers both.
        for (uint32_t n = 0; n < 64 * 3; ++n) EXPECT_EQ(slot.cells[n].note | slot.cells[n].effect, 0);
      }
    }
  }
}

// A stored pattern with no data differs from one that is not stored at all: it keeps its own row
// count, even 0 or 300, and its `cells` stay null. Code that walks a pattern must test `cells`
// before it indexes by row.
TEST(LoadModule, PatternWithoutDataKeepsItsRowsAndHasNoCells) {
  for (uint16_t rows : {0, 64, 300}) {
    ModuleDescription m;
    m.patterns = {PatternDescription{.rows = rows, .packedSize = 0},
                  PatternDescription{.rows = 1, .cells = {{.note = 7}}}};
    // An empty byte list to match the declared size of 0, so nothing lies between this header and
    // the next one.
    m.patterns[0].packedData = std::vector<uint8_t>{};
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    EXPECT_EQ(loaded->model.patternTable[0].rowCount, rows);
    EXPECT_EQ(loaded->model.patternTable[0].cells, nullptr);
    EXPECT_EQ(loaded->model.patternTable[1].cells[0].note, 7) << "the next pattern follows the header directly";
  }
}

// A first byte with bit 7 set is a mask whose bits 0 to 4 say which of note, instrument, volume,
// effect and parameter follow; fields left out are 0. Thus 0x98 has bits 3 and 4, and 0x0F, 0x0A
// become effect and parameter. Without bit 7 the byte is the note itself and the other four
// follow.
TEST(LoadModule, UnpacksCells) {
  struct CellCase {
    std::vector<uint8_t> packed;
    Cell expected;
  } cases[] = {
      {{0x83, 0x31, 0x01}, {49, 1, 0, 0, 0}},
      {{0x80}, {0, 0, 0, 0, 0}},
      {{0xFF, 0x31, 0x01, 0x10, 0x0C, 0x20}, {49, 1, 0x10, 0x0C, 0x20}},
      {{0x31, 0x01, 0x10, 0x0C, 0x20}, {49, 1, 0x10, 0x0C, 0x20}},
      {{0xE4, 0x40}, {0, 0, 0x40, 0, 0}},  // bits 5 and 6 are ignored
      {{0x98, 0x0F, 0x0A}, {0, 0, 0, 0x0F, 0x0A}},
      {{0x82, 0x1E}, {0, 0, 0, 0, 0}},  // instrument 30 of 22 becomes 0
      {{0x82, 0x16}, {0, 22, 0, 0, 0}},
      {{0x61, 0x17, 0, 0, 0}, {0x61, 0, 0, 0, 0}},  // key off; instrument 23 of 22 becomes 0
  };
  for (const CellCase& c : cases) {
    ModuleDescription m;
    // With one channel, `cells[0]` is row 0 and `cells[1]` is row 1, so the two packed cells are
    // checked without any other between them.
    m.channelWord = 1;
    std::vector<uint8_t> packed = c.packed;
    packed.push_back(0x81);  // a second cell after it: note 0x42
    packed.push_back(0x42);
    m.patterns = {PatternDescription{.rows = 2, .packedData = packed}};
    // Sets the limit for instrument numbers: 22 is kept, while 23 and 30 name no instrument and
    // are stored as 0, so a cell cannot index past the instruments.
    m.instruments.assign(22, InstrumentDescription{});
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    const Cell* cells = loaded->model.patternTable[0].cells;
    const Cell& e = c.expected;
    SCOPED_TRACE(testing::PrintToString(c.packed));
    EXPECT_EQ(cells[0].note, e.note);
    EXPECT_EQ(cells[0].instrument, e.instrument);
    EXPECT_EQ(cells[0].volume, e.volume);
    EXPECT_EQ(cells[0].effect, e.effect);
    EXPECT_EQ(cells[0].parameter, e.parameter);
    // Holds only if the first cell took exactly its own bytes. One byte too many or too few would
    // put the reader off the 0x81 mask and give another note.
    EXPECT_EQ(cells[1].note, 0x42);
  }
}

TEST(LoadModule, CellsAreRowByRowThenChannelByChannel) {
  ModuleDescription m;
  m.channelWord = 3;
  std::vector<CellDescription> cells(4 * 3);
  // Each cell gets its own nonzero note, its index plus one, so a value read back tells where in
  // the file it came from.
  for (uint8_t n = 0; n < cells.size(); ++n) cells[n].note = static_cast<uint8_t>(n + 1);
  m.patterns = {PatternDescription{.rows = 4, .cells = cells}};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  // The index is row * channels + channel: 2 * 3 + 1 = 7, which holds note 8. Stored channel by
  // channel it would be a different note.
  EXPECT_EQ(loaded->model.patternTable[0].cells[2 * 3 + 1].note, 2 * 3 + 1 + 1);  // row 2, channel 1
}

TEST(LoadModule, PatternHeaderIsAlwaysNineBytes) {
  ModuleDescription m;
  m.channelWord = 1;
  // A 12-byte header: the loader reads 9, so its 3 padding bytes (0x80 each: empty cells) come first.
  m.patterns = {PatternDescription{.rows = 4, .headerLength = 12, .packedData = {{0x81, 0x10, 0x81, 0x11}}}};
  std::vector<uint8_t> bytes = xm::BuildModule(m);
  // The first pattern starts at the fixed 60 bytes plus the header size of 276, so at offset 336.
  const size_t patternStart = 60 + 276;
  // Bytes 9 to 11 of the header are set by hand after building, so that the loader finds known
  // cells there: 0x80 is a mask with no field, a whole empty cell in one byte.
  for (size_t i = 9; i < 12; ++i) bytes[patternStart + i] = 0x80;
  auto loaded = xm::LoadFromMemory(bytes);
  ASSERT_TRUE(loaded->loaded);
  const Cell* cells = loaded->model.patternTable[0].cells;
  EXPECT_EQ(cells[0].note, 0);
  EXPECT_EQ(cells[1].note, 0);
  EXPECT_EQ(cells[2].note, 0);
  // The three padding bytes fill rows 0 to 2, and 0x81 0x10 becomes row 3, the last one. If the
  // loader honoured the declared 12 bytes, this note would be in row 0.
  EXPECT_EQ(cells[3].note, 0x10);
}

// The header size is counted from offset 60, so the pattern is looked for at 336, 360 and 80. A
// loader that took the usual size for granted would pass only the first case.
TEST(LoadModule, HeaderSizeMovesTheFirstPattern) {
  for (uint32_t headerSize : {276u, 300u, 20u}) {
    SCOPED_TRACE(headerSize);
    ModuleDescription m;
    m.headerSize = headerSize;
    m.channelWord = 1;
    m.patterns = {PatternDescription{.rows = 1, .cells = {{.note = 33}}}};
    // At 20 the order table overlaps the pattern; only where the pattern starts matters here.
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    EXPECT_EQ(loaded->model.patternTable[0].cells[0].note, 33);
  }
}

TEST(LoadModule, InstrumentHeaderSizeSeeksFromTheFieldsRead) {
  // No samples, header size 29: 33 bytes are read, then a seek back by 4.
  // With samples, header size 263: 33 + 208 bytes are read, then a seek forward by 22.
  for (uint32_t withSamplesSize : {263u, 241u, 250u, 100u}) {
    SCOPED_TRACE(withSamplesSize);
    ModuleDescription m;
    // An instrument without samples comes first, because its seek back by 4 decides where the next
    // header is read. A wrong seek here spoils the second instrument, which the checks look at.
    InstrumentDescription empty{.headerSize = 29, .name = "first"};
    InstrumentDescription sampled = OneSampleInstrument({.data = xm::DeltaCode8({10, 20, 30}), .volume = 33});
    sampled.headerSize = withSamplesSize;
    sampled.fadeout = 7;
    m.instruments = {empty, sampled, InstrumentDescription{.headerSize = 29}};
    // Below 241 the sample header starts inside the 208 bytes read as the extension, and the
    // seek goes back to it.
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    const SongModel& song = loaded->model;
    ASSERT_EQ(song.instrumentCount, 3);
    const SampleHeader* s = song.instruments[1].samples[0];
    ASSERT_NE(s, nullptr);
    // Length and volume come from the sample header and the frames from the data after it, so
    // together they show that both seeks landed right. 8-bit values are stored times 256 to fill
    // 16 bits, hence 10 * 256.
    EXPECT_EQ(s->length, 3u);
    EXPECT_EQ(s->volume, 33);
    EXPECT_EQ(s->frames[0], 10 * 256);
    EXPECT_EQ(s->frames[2], 30 * 256);
    // At 100 the sample header lies over bytes of the extension, so the fadeout read there need
    // not be the 7 set above. From 241 on the extension is whole, and 7 is stored doubled as 14.
    if (withSamplesSize >= 241) {
      EXPECT_EQ(song.instruments[1].fadeout, 14);
    }
    xm::ExpectSongInvariants(song);
  }
}

// Gives the fields values that differ from their neighbours where possible, so that two fields
// swapped or read at the wrong offset show up in the checks below.
TEST(LoadModule, ReadsEveryFieldOfTheFile) {
  ModuleDescription m;
  // The length 20 is passed because the text holds a zero byte, at which a plain C string would
  // end. The tab, the zero and 0xC4 are dropped from the title and the text after them closes up,
  // leaving 17 characters.
  m.name = std::string("Ti\ttle\0X\xC4yz 01234567", 20);
  m.songLength = 3;
  m.restartPosition = 2;
  m.channelWord = 2;
  m.flags = 0x0101;
  m.tempo = 5;
  m.bpm = 140;
  m.orders = {1, 0, 1};
  m.patterns = {PatternDescription{.rows = 1}, PatternDescription{.rows = 2}};
  InstrumentDescription ins;
  // Alternates 0 and 1, so the first entry is 0 and the last, 95, is 1. Reading both ends shows
  // that all 96 bytes were taken.
  for (uint8_t i = 0; i < 96; ++i) ins.sampleMap[i] = static_cast<uint8_t>(i % 2);
  ins.volumeEnvelope = {.points = {{0, 64}, {10, 32}, {20, 0}}, .sustain = 1, .loopStart = 0, .loopEnd = 2, .type = 7};
  // One point is too few for an envelope to run, so its type 3 is cleared on loading, while the
  // sustain and loop indices are kept as stored although they name no point.
  ins.panningEnvelope = {.points = {{0, 32}}, .sustain = 3, .loopStart = 4, .loopEnd = 5, .type = 3};
  ins.vibratoType = 1;
  ins.vibratoSweep = 2;
  ins.vibratoDepth = 3;
  ins.vibratoRate = 4;
  // Chosen to overflow: doubled it is 0x12002, and the 16-bit field keeps 0x2002.
  ins.fadeout = 0x9001;
  // Two samples of different kinds: 8-bit with a forward loop, then 16-bit (0x10) with a ping-pong
  // loop (2). The loop length of 4 in the second is in bytes and becomes 2 frames.
  ins.samples = {SampleDescription{.data = xm::DeltaCode8({1, 2, 3, 4}),
                                   .loopStart = 1,
                                   .loopLength = 2,
                                   .volume = 48,
                                   .finetune = -16,
                                   .type = 0x01,
                                   .panning = 200,
                                   .relativeNote = -12},
                 SampleDescription{.data = xm::DeltaCode16({-5, 5}), .loopLength = 4, .volume = 11, .type = 0x12}};
  m.instruments = {ins};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  const SongModel& song = loaded->model;
  EXPECT_STREQ(loaded->title.text, "TitleXyz 01234567");
  EXPECT_EQ(song.songLength, 3);
  EXPECT_EQ(song.restartPosition, 2);
  EXPECT_EQ(song.channelCount, 2u);
  EXPECT_EQ(song.flags, 0x0101);
  EXPECT_EQ(song.defaultSpeed, 5);
  EXPECT_EQ(song.defaultBpm, 140);
  EXPECT_EQ(song.orderTable[0], 1);
  EXPECT_EQ(song.orderTable[2], 1);
  EXPECT_EQ(song.patternSlotCount, 2);
  EXPECT_EQ(song.patternTable[1].rowCount, 2);
  // Playback state for the first tick.
  const PlaybackState& playback = loaded->playback;
  // Whole-number division: 120000 / 140 is 857 frames a tick, the fraction dropped.
  EXPECT_EQ(playback.samplesPerTick, 120000 / 140);
  EXPECT_EQ(playback.speed, 5);
  EXPECT_EQ(playback.globalVolume, 64);
  EXPECT_EQ(playback.tick, 0);
  EXPECT_EQ(playback.tickSamplesLeft, 0);
  EXPECT_EQ(playback.patternDelayTicks, 0);
  EXPECT_EQ(playback.pendingOrder, 0);
  EXPECT_EQ(playback.pendingRow, 0);
  EXPECT_EQ(playback.globalVolumeSlideSpeed, 0);

  ASSERT_EQ(song.instrumentCount, 1);
  const Instrument& i = song.instruments[0];
  EXPECT_EQ(i.sampleMap[0], 0);
  EXPECT_EQ(i.sampleMap[95], 1);
  EXPECT_EQ(i.volumeEnvelope[1].tick, 10);
  EXPECT_EQ(i.volumeEnvelope[1].value, 32);
  EXPECT_EQ(i.volumePointCount, 3);
  EXPECT_EQ(i.volumeSustain, 1);
  EXPECT_EQ(i.volumeLoopStart, 0);
  EXPECT_EQ(i.volumeLoopEnd, 2);
  EXPECT_EQ(i.volumeType, 7);
  EXPECT_EQ(i.panningPointCount, 1);
  EXPECT_EQ(i.panningSustain, 3);
  EXPECT_EQ(i.panningLoopStart, 4);
  EXPECT_EQ(i.panningLoopEnd, 5);
  EXPECT_EQ(i.panningType, 0) << "cleared below two points";
  EXPECT_EQ(i.panningEnvelope[0].value, 32);
  EXPECT_EQ(i.vibratoType, 1);
  EXPECT_EQ(i.vibratoSweep, 2);
  EXPECT_EQ(i.vibratoDepth, 3);
  EXPECT_EQ(i.vibratoRate, 4);
  EXPECT_EQ(i.fadeout, 0x2002) << "doubled, kept to 16 bits";

  const SampleHeader& s0 = *i.samples[0];
  EXPECT_EQ(s0.length, 4u);
  EXPECT_EQ(s0.loopStart, 1u);
  EXPECT_EQ(s0.loopLength, 2u);
  EXPECT_EQ(s0.volume, 48);
  EXPECT_EQ(s0.finetune, -16);
  EXPECT_EQ(s0.is16Bit, 0);
  EXPECT_EQ(s0.panning, 200);
  EXPECT_EQ(s0.relativeNote, -12);
  EXPECT_EQ(s0.packing, 0);
  EXPECT_EQ(s0.loopMode, LoopForward);
  EXPECT_EQ(s0.frames[2], 3 * 256);
  // The loop covers frames 1 and 2, so the frame after it, 3, is overwritten with the loop's first
  // frame. The 4 decoded there is gone: past a loop end, `frames` no longer holds the file's data.
  EXPECT_EQ(s0.frames[3], s0.frames[1]) << "guard frame of the forward loop";
  const SampleHeader& s1 = *i.samples[1];
  EXPECT_EQ(s1.length, 2u);
  EXPECT_EQ(s1.is16Bit, 1);
  EXPECT_EQ(s1.loopLength, 2u) << "bytes halved to frames";
  EXPECT_EQ(s1.loopMode, LoopPingPong);
  EXPECT_EQ(s1.frames[0], -5);
  // A ping-pong loop turns round at its end, so its guard repeats the last frame of the loop and
  // not the first. Here it lies one past the sample's two frames.
  EXPECT_EQ(s1.frames[2], 5) << "guard frame";
  EXPECT_EQ(i.samples[2], nullptr);
}

// The extension is given nonzero values on purpose: zeros in the model then show that it was
// skipped, not that it held zeros.
TEST(LoadModule, InstrumentWithoutSamplesKeepsEveryFieldZero) {
  ModuleDescription m;
  InstrumentDescription ins{.headerSize = 263, .vibratoDepth = 9, .fadeout = 100};
  ins.volumeEnvelope = {.points = {{0, 64}, {4, 0}}, .type = 1};
  ins.sampleMap.fill(1);
  m.instruments = {ins, OneSampleInstrument()};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  const Instrument& i = loaded->model.instruments[0];
  EXPECT_EQ(i.vibratoDepth, 0);
  EXPECT_EQ(i.fadeout, 0);
  EXPECT_EQ(i.volumePointCount, 0);
  EXPECT_EQ(i.volumeType, 0);
  EXPECT_EQ(i.volumeEnvelope[1].tick, 0);
  EXPECT_EQ(i.sampleMap[0], 0);
  EXPECT_NE(loaded->model.instruments[1].samples[0], nullptr) << "the skipped extension is seeked over";
}

// Channel c owns voices 2c and 2c + 1 and points at the first, so channel 4 points at voice 8.
// These pointers lead into the same playback state: a plain copy of the state would keep pointing
// at the voices of the original.
TEST(StartSong, WiresEachChannelToItsVoicePair) {
  ModuleDescription m;
  m.channelWord = 5;
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  const PlaybackState& playback = loaded->playback;
  for (uint32_t c = 0; c < 5; ++c) {
    EXPECT_EQ(playback.channels[c].voice, &playback.voices[2 * c]);
    EXPECT_EQ(playback.voices[2 * c].step, uint64_t{1} << 32);
    EXPECT_EQ(playback.voices[2 * c + 1].step, 0u);
    EXPECT_EQ(playback.voices[2 * c].sample, nullptr);
    EXPECT_EQ(playback.channels[c].envVolume, 0);
    EXPECT_EQ(playback.channels[c].fadeoutVolume, 0);
  }
}

TEST(LoadModule, SongWithoutInstrumentsHasAZeroedStandIn) {
  ModuleDescription m;
  m.patterns = {PatternDescription{.rows = 1, .cells = {{.note = 49, .instrument = 1}}}};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  const SongModel& song = loaded->model;
  EXPECT_EQ(song.instrumentCount, 0);
  // Instrument 1 is past a count of 0, so the cell's number is cleared, by the same rule as 23 of
  // 22 above.
  EXPECT_EQ(song.patternTable[0].cells[0].instrument, 0);
  // `instruments` has one zeroed entry even when the count is 0, so code may read `instruments[0]`
  // without a test. Its sample slots are null, which leads the lookup below to the empty sample.
  ASSERT_NE(song.instruments, nullptr);
  EXPECT_EQ(&SampleForNote(song, song.instruments[0], 48), &song.emptySample);
}

// One song object is used for all three loads, so a failed load must also replace the result of
// the good one before it.
TEST(LoadModule, SourceWithoutBytesFailsEvenAfterAGoodLoad) {
  LoadedSong song;
  const std::vector<uint8_t> good = xm::BuildModule(ModuleDescription{});
  ASSERT_TRUE(song.LoadFromMemory(good.data(), good.size()));
  EXPECT_FALSE(song.LoadFromMemory(good.data(), 0));
  EXPECT_FALSE(song.LoadFromResource(nullptr, 9999));
  // No error of its own exists for an empty source here: with no bytes to read, the load ends at
  // the check for a pattern count of 0.
  EXPECT_EQ(song.error, LoadError::NoPatterns);
}

// What a module cut short may cost: its records, and its bytes decoded (at most two 16-bit frames
// from a byte), never what its headers declare.
TEST(LoadModule, ACutModuleTakesMemoryOnlyForWhatItHolds) {
  const struct {
    const char* name;
    ModuleDescription module;
  } cases[] = {
      {"255 samples declared at 4 M frames, one byte each held", ManyLongSamples(4194303, 1)},
      {"the same with every sample whole", ManyLongSamples(2000, 2000)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> bytes = xm::BuildModule(c.module);
    // Counts the bytes asked for and owns the heap they come from. It is declared before the
    // model, so it is destroyed after it, and the model's blocks stay valid for the checks.
    struct Counted {
      xm::TestHeap heap;
      size_t bytes = 0;
    } counted;
    // The lambda captures nothing and finds its counter through `context`, the second member given
    // to the allocator.
    const SongAllocator counting{[](void* context, size_t size) {
                                   auto& self = *static_cast<Counted*>(context);
                                   self.bytes += size;
                                   return self.heap.Allocate(size);
                                 },
                                 &counted};
    SongModel model;
    SongTitle title;
    ModuleSource source;
    SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
    ASSERT_TRUE(LoadModule(model, title, source, counting));
    // Per instrument there is a fixed cost with 8 bytes for spare frames, and a file byte may grow
    // to two frames of two bytes, hence the 4. Allocating the declared lengths of the first case
    // would take about 2.1 GB.
    EXPECT_LE(counted.bytes, 255 * (sizeof(Instrument) + sizeof(SampleHeader) + 8) + 4 * bytes.size());
    xm::ExpectSongInvariants(model);
  }
  // The sample cut at the end keeps what the file holds, then ends.
  ModuleDescription cut;
  cut.instruments = {OneSampleInstrument({.data = xm::DeltaCode8({10, 20, 30}), .length = 5000, .type = 1})};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(cut));
  ASSERT_TRUE(loaded->loaded);
  const SampleHeader& sample = *loaded->model.instruments[0].samples[0];
  // The model's length is cut from 5000 to the three frames held, so playback ends where the data
  // does.
  EXPECT_EQ(sample.length, 3u);
  EXPECT_EQ(sample.frames[2], 30 * 256);
  EXPECT_EQ(sample.loopLength, 3u) << "the loop is clamped to what is left";
}

// Lets the allocator fail at each block in turn. Whichever one is refused, the load must stop with
// OutOfMemory and not use the null pointer.
TEST(LoadModule, FailsWhenAnyBlockCannotBeHad) {
  ModuleDescription m;
  m.patterns = {PatternDescription{.rows = 1}};
  // Order 2 with one stored pattern makes three slots, so two patterns have to be made up and the
  // blocks for those are tested too.
  m.orders = {2};
  m.instruments = {OneSampleInstrument(), OneSampleInstrument()};
  const std::vector<uint8_t> bytes = xm::BuildModule(m);
  // Blocks: pattern slots and instruments, stored pattern, two made-up patterns, two samples.
  for (int blocks = 0; blocks <= 6; ++blocks) {
    SCOPED_TRACE(blocks);
    struct Budget {
      int left;
      xm::TestHeap heap;
    } budget{blocks, {}};
    const SongAllocator counting{[](void* context, size_t size) -> void* {
                                   auto& b = *static_cast<Budget*>(context);
                                   // Compared before it is lowered: a budget of 2 grants two
                                   // blocks and refuses the third. It then goes below zero, so
                                   // later requests are refused as well.
                                   return b.left-- > 0 ? b.heap.Allocate(size) : nullptr;
                                 },
                                 &budget};
    SongModel model;
    SongTitle title;
    ModuleSource source;
    SetUpMemorySource(source, bytes.data(), static_cast<uint32_t>(bytes.size()));
    LoadError error = LoadError::None;
    // Six blocks are just enough. Needing one more would fail the last round, and needing one less
    // would let the round of 5 succeed, so a change in the number of allocations must be matched
    // here.
    EXPECT_EQ(LoadModule(model, title, source, counting, &error), blocks == 6 ? 1 : 0);
    EXPECT_EQ(error, blocks == 6 ? LoadError::None : LoadError::OutOfMemory);
  }
}

TEST(SetTempo, FramesPerTick) {
  auto playback = std::make_unique<PlaybackState>();
  // 120000 / bpm with the fraction dropped: 125 gives 960, and 255 gives 470 from 470.6. A tempo
  // of 0, which a file may hold, counts as 1 and so never divides by zero.
  const struct {
    uint32_t bpm;
    int32_t frames;
  } cases[] = {{125, 960}, {0, 120000}, {32, 3750}, {255, 470}, {1, 120000}};
  for (const auto& c : cases) {
    SetTempo(*playback, c.bpm);
    EXPECT_EQ(playback->samplesPerTick, c.frames) << c.bpm;
  }
}

TEST(SampleForNote, TheSongsEmptySampleForMissingSlots) {
  SongModel song;
  // No loader runs here, so the empty sample has to be set up by hand before lookups can fall back
  // to it.
  ResetEmptySample(song);
  SampleHeader a{}, b{};
  // Zeroed, so notes not set below map to slot 0, and slots 2 and up are null.
  Instrument ins{};
  ins.samples[0] = &a;
  ins.samples[1] = &b;
  ins.sampleMap[10] = 1;
  ins.sampleMap[11] = 2;   // past the sample count
  ins.sampleMap[12] = 16;  // past the slots
  ins.sampleMap[13] = 255;
  EXPECT_EQ(&SampleForNote(song, ins, 0), &a);
  EXPECT_EQ(&SampleForNote(song, ins, 10), &b);
  // Three ways to miss, one answer: a null slot (11), a slot number past the 16 slots (12 and 13),
  // and a note past the 96 map entries (96 and 255). Callers get a reference in each case and need
  // no null test.
  for (const uint32_t note : {11u, 12u, 13u, 96u, 255u}) EXPECT_EQ(&SampleForNote(song, ins, note), &song.emptySample);
  EXPECT_EQ(song.emptySample.length, 0u);
  EXPECT_EQ(song.emptySample.loopMode, LoopNone);
  // The spare frames must be silent as well, since a reader may look at frames past a length of 0.
  for (uint32_t i = 0; i < SpareFrames; ++i) EXPECT_EQ(song.emptySample.frames[i], 0);
}

TEST(LoadModule, EnvelopeCountsAndIndicesPastTwelveAreKeptButReadsStayInside) {
  ModuleDescription m;
  InstrumentDescription ins = OneSampleInstrument();
  ins.volumeEnvelope.points.resize(12);
  for (uint16_t p = 0; p < 12; ++p) ins.volumeEnvelope.points[p] = {static_cast<uint16_t>(p * 4), p};
  // Only 12 points exist, yet the count says 40. The loader stores such numbers unchanged, so code
  // that uses them as an index depends on the envelope's own bound, checked at the end.
  ins.volumeEnvelope.pointCount = 40;
  ins.volumeEnvelope.sustain = 200;
  ins.volumeEnvelope.loopEnd = 13;
  m.instruments = {ins};
  auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
  ASSERT_TRUE(loaded->loaded);
  const Instrument& i = loaded->model.instruments[0];
  EXPECT_EQ(i.volumePointCount, 40);
  EXPECT_EQ(i.volumeSustain, 200);
  EXPECT_EQ(i.volumeLoopEnd, 13);
  EXPECT_EQ(i.volumeEnvelope[11].value, 11);
  // Addresses are compared, not values: index 12 and the sustain index 200 both have to give the
  // last point, 11, itself.
  EXPECT_EQ(&i.volumeEnvelope[12], &i.volumeEnvelope[11]);
  EXPECT_EQ(&i.volumeEnvelope[i.volumeSustain], &i.volumeEnvelope[11]);
}

}  // namespace
