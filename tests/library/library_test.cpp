// The engine through its C interface, as another program uses it: the frames RenderBlock gives, in
// any counts the caller asks for, from memory, a file or a reader; every error a code and a word;
// songs side by side on threads of their own.
#include "include/quandrel/quandrel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "player/output_stream.h"
#include "player/sample_conversion.h"
#include "tests/support/open_corpus.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

namespace fs = std::filesystem;

// Two orders of a melody over a looped ping-pong sample; `jumpBack` makes the last row go back
// to order 1 (a song that loops).
xm::ModuleDescription Fixture(bool jumpBack = false) {
  xm::ModuleDescription description;
  description.name = "library fixture";
  // Cells lie row by row, so with two channels a cell's index is row * 2 + channel.
  description.channelWord = 2;
  description.songLength = 2;
  // Both orders play pattern 0, which is why the tests below expect two orders but one pattern,
  // and a pass of 2 * 64 rows * 6 ticks * 20 ms = 15360 ms.
  description.orders = {0, 0};
  description.patterns[0].cells.assign(64 * 2, {});
  // Sixteen notes, 40 to 55, one on every fourth row of channel 0.
  for (int row = 0; row < 64; row += 4)
    description.patterns[0].cells[row * 2] = {.note = static_cast<uint8_t>(40 + row / 4), .instrument = 1};
  // FactsPositionAndCells reads this cell back field by field, so a change here has to be made
  // there too.
  description.patterns[0].cells[8 * 2 + 1] = {
      .note = 30, .instrument = 1, .volume = 0x30, .effect = 4, .parameter = 0x48};
  // The jump is met at the end of both orders, since they share the pattern. After order 0 it
  // leads to order 1, which comes next anyway; after order 1 it repeats order 1, and that is the
  // loop.
  if (jumpBack) description.patterns[0].cells[63 * 2 + 1] = {.effect = 11, .parameter = 1};
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  std::vector<int16_t> wave(64);
  // One period of a square wave, well inside the 16-bit range to leave room for mixing.
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = static_cast<int16_t>(i < 32 ? 12000 : -12000);
  sample.data = xm::DeltaCode16(wave);
  // 16-bit data with a ping-pong loop. The loop length is in bytes, so 128 covers all 64 frames.
  sample.type = 0x10 | 2;
  sample.loopLength = 128;
  instrument.samples = {sample};
  instrument.fadeout = 500;
  description.instruments = {instrument};
  return description;
}

// The frames as RenderBlock gives them for `passes` passes (the last block up to the song's end).
std::vector<int16_t> Reference(const std::vector<uint8_t>& module, uint32_t passes, uint64_t blockLimit = UINT64_MAX) {
  auto loaded = xm::LoadFromMemory(module, quandrel::SongEnd{.passes = passes});
  EXPECT_TRUE(loaded->loaded);
  // The stream and the mix block live on the heap to keep large buffers off the stack.
  auto stream = std::make_unique<quandrel::OutputStream>();
  auto mix = std::make_unique<int32_t[]>(2 * quandrel::BlockFrames);
  // RenderBlock takes a reference to a whole array, not a pointer, so the heap block is viewed as
  // one.
  auto& block = *reinterpret_cast<int32_t(*)[2 * quandrel::BlockFrames]>(mix.get());
  std::vector<int16_t> frames;
  // Joins little-endian byte pairs into samples: 0x34, 0x12 becomes 0x1234. The count is in
  // frames, and a frame holds two samples of two bytes.
  const auto append = [&frames](const uint8_t* bytes, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; ++i)
      frames.push_back(static_cast<int16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
  };
  for (uint64_t done = 0; done < blockLimit; ++done) {
    // Read before the call, so that the copy below takes the block this call fills even though
    // nextBlock may move on.
    const uint32_t next = stream->nextBlock;
    // When the song ends, the closing block is converted here from the mix at unity volume, and
    // just the framesBeforeEnd frames that belong to the song are kept. Without the cut the
    // reference would be longer than what the library gives.
    if (RenderBlock(loaded->model, loaded->playback, *stream, block) == quandrel::BlockResult::SongEnded) {
      uint8_t last[quandrel::BlockBytes];
      uint32_t left = 0, right = 0;
      quandrel::ConvertMixBlock(block, quandrel::UnityVolume, last, left, right);
      append(last, stream->framesBeforeEnd);
      break;
    }
    append(stream->outputBuffer + next * quandrel::BlockBytes, quandrel::BlockFrames);
  }
  return frames;
}

// Everything the song renders, `chunk` frames a call.
std::vector<int16_t> RenderAll(quandrel_song* song, size_t chunk) {
  std::vector<int16_t> frames, part(2 * chunk);
  // A return of 0 is the sole sign of the end; a count below the chunk just leads to another call.
  // A song set to play without end must therefore not be given to this helper, as the loop would
  // not stop.
  for (size_t n; (n = quandrel_render_s16(song, part.data(), chunk)) > 0;) {
    EXPECT_LE(n, chunk);
    frames.insert(frames.end(), part.begin(), part.begin() + static_cast<std::ptrdiff_t>(2 * n));
  }
  return frames;
}

// GoogleTest makes a new object for each test, so a test may change its module or files without
// touching the next. The process id in the directory name keeps test programs running at the same
// time apart.
struct Library : testing::Test {
  std::vector<uint8_t> module = xm::BuildModule(Fixture());
  fs::path directory = fs::path(testing::TempDir()) / ("quandrel-library-test-" + std::to_string(getpid()));

  void SetUp() override { fs::create_directories(directory); }
  void TearDown() override { fs::remove_all(directory); }

  fs::path Write(const char* name, const std::vector<uint8_t>& bytes) const {
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is handed out. The directory must exist already, which SetUp sees to.
    std::ofstream(directory / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return directory / name;
  }
};

TEST_F(Library, RendersTheEnginesFramesInAnyCountFromEverySource) {
  const std::vector<int16_t> expected = Reference(module, 1);
  // Guards the comparisons below: a reference of a few blocks, or an empty one, could match
  // without proving much.
  ASSERT_GT(expected.size(), 2u * 100 * quandrel::BlockFrames);
  // The counts cover a single frame, one that does not divide a block, a block, several blocks,
  // and 1048576 frames, more than the whole song's 15360 * 48 = 737280.
  for (const size_t chunk : {size_t{1}, size_t{1000}, size_t{1024}, size_t{4096}, size_t{1} << 20}) {
    SCOPED_TRACE(chunk);
    // Starts at a value that is not QUANDREL_OK, so the check below also proves that a successful
    // open writes the code.
    int error = -1;
    quandrel_song* song = quandrel_open_memory(module.data(), module.size(), 48000, &error);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, QUANDREL_OK);
    EXPECT_EQ(RenderAll(song, chunk), expected);
    // Known values in the buffer show whether a call that returns 0 has touched it.
    int16_t after[4] = {1, 2, 3, 4};
    EXPECT_EQ(quandrel_render_s16(song, after, 2), 0u) << "nothing after the end";
    EXPECT_EQ(after[0], 1) << "and nothing written";
    quandrel_close(song);
  }

  // The temporary path string lives until the end of the full expression, so the pointer stays
  // valid throughout the call.
  quandrel_song* fromFile = quandrel_open_file(Write("fixture.xm", module).string().c_str(), 48000, nullptr);
  ASSERT_NE(fromFile, nullptr);
  EXPECT_EQ(RenderAll(fromFile, 777), expected);
  quandrel_close(fromFile);

  struct Reader {
    const std::vector<uint8_t>* bytes;
    size_t at;
  } reader{&module, 0};
  // The lambda captures nothing, as it must to convert to a plain function pointer; its state
  // comes through the user pointer.
  const quandrel_read_function read = [](void* user, void* buffer, size_t size) -> size_t {
    auto* r = static_cast<Reader*>(user);
    // The least of what is asked for, what is left and 333. Once all bytes are given the middle
    // term is 0, and that 0 tells the library the data has ended.
    const size_t n = std::min<size_t>({size, r->bytes->size() - r->at, 333});  // short reads, as a pipe gives
    std::memcpy(buffer, r->bytes->data() + r->at, n);
    r->at += n;
    return n;
  };
  quandrel_song* fromReader = quandrel_open_callbacks(read, &reader, 48000, nullptr);
  ASSERT_NE(fromReader, nullptr);
  EXPECT_EQ(RenderAll(fromReader, 5000), expected);
  quandrel_close(fromReader);
  quandrel_close(nullptr);
}

TEST_F(Library, FloatPlanarAndMonoAreTheSameFrames) {
  // Twenty blocks are enough to compare sample formats.
  const std::vector<int16_t> expected = Reference(module, 1, 20);
  const size_t frames = expected.size() / 2;
  // Rendering moves a song on, so each format gets a song of its own and all four start at frame
  // 0.
  quandrel_song* songs[4];
  for (quandrel_song*& song : songs) song = quandrel_open_memory(module.data(), module.size(), 48000, nullptr);
  std::vector<float> interleaved(2 * frames), left(frames), right(frames), monoFloat(frames);
  std::vector<int16_t> mono(frames);
  ASSERT_EQ(quandrel_render_float(songs[0], interleaved.data(), frames), frames);
  ASSERT_EQ(quandrel_render_float_planar(songs[1], left.data(), right.data(), frames), frames);
  ASSERT_EQ(quandrel_render_s16_mono(songs[2], mono.data(), frames), frames);
  ASSERT_EQ(quandrel_render_float_mono(songs[3], monoFloat.data(), frames), frames);
  for (size_t i = 0; i < frames; ++i) {
    const int16_t l = expected[2 * i], r = expected[2 * i + 1];
    // Exact equality holds for floats here: a 16-bit value fits a float's mantissa, and dividing
    // by a power of two loses nothing.
    ASSERT_EQ(interleaved[2 * i], l / 32768.0f);
    ASSERT_EQ(interleaved[2 * i + 1], r / 32768.0f);
    ASSERT_EQ(left[i], l / 32768.0f);
    ASSERT_EQ(right[i], r / 32768.0f);
    // The shift rounds down, unlike a division: for l = -3 and r = 0 it gives -2, where -3 / 2
    // would give -1.
    ASSERT_EQ(mono[i], (l + r) >> 1);
    // The float mono is the already rounded 16-bit mono scaled, not the exact mean of the two
    // floats, so the order of the two steps matters.
    ASSERT_EQ(monoFloat[i], ((l + r) >> 1) / 32768.0f);
  }
  for (quandrel_song* song : songs) quandrel_close(song);
}

TEST_F(Library, PassesLoopingAndVolume) {
  const std::vector<uint8_t> looping = xm::BuildModule(Fixture(true));
  quandrel_song* song = quandrel_open_memory(looping.data(), looping.size(), 48000, nullptr);
  ASSERT_NE(song, nullptr);
  quandrel_length length{};
  ASSERT_EQ(quandrel_get_length(song, &length), QUANDREL_OK);
  EXPECT_TRUE(length.known && length.ends && length.loops);
  // Two orders of 64 rows of 6 ticks of 20 ms are 15360 ms, at 48 frames a millisecond.
  EXPECT_EQ(length.frames, 15360u * 48);
  // The loop leaves from the last row of order 1 and goes back to that order's first row, not to
  // the start of the song.
  EXPECT_EQ(std::vector<int>({length.from_order, length.from_row, length.to_order, length.to_row}),
            std::vector<int>({1, 63, 1, 0}));
  // Rendering after the length was asked for still gives the full pass, so measuring must not move
  // the song on.
  EXPECT_EQ(RenderAll(song, 4096), Reference(looping, 1));

  // The song has been played to its end, so it has to be taken back to the start before more
  // passes can be compared from frame 0.
  ASSERT_EQ(quandrel_seek_order(song, 0), QUANDREL_OK);
  ASSERT_EQ(quandrel_set_passes(song, 3), QUANDREL_OK);
  EXPECT_EQ(RenderAll(song, 4096), Reference(looping, 3)) << "a seek to order 0 is the start";
  ASSERT_EQ(quandrel_seek_order(song, 0), QUANDREL_OK);
  ASSERT_EQ(quandrel_set_passes(song, 0), QUANDREL_OK);
  // 40 s is far beyond the 15.36 s of one pass, so a full count shows that 0 passes sets no end.
  std::vector<int16_t> forever(2 * 48000 * 40);
  EXPECT_EQ(quandrel_render_s16(song, forever.data(), 48000 * 40), 48000u * 40) << "on past every pass";

  ASSERT_EQ(quandrel_seek_order(song, 0), QUANDREL_OK);
  ASSERT_EQ(quandrel_set_volume_level(song, 0), QUANDREL_OK);
  std::vector<int16_t> quiet(2 * 10000);
  ASSERT_EQ(quandrel_render_s16(song, quiet.data(), 10000), 10000u);
  // A 16-bit sample times 1/32768 lies between -1 and 1; rounded down, 12000 becomes 0 and -12000
  // becomes -1, so both values count as quiet.
  for (const int16_t sample : quiet) ASSERT_TRUE(sample == 0 || sample == -1) << "level 0 is 1/32768";
  EXPECT_EQ(quandrel_set_volume_level(song, 26), QUANDREL_ERROR_ARGUMENT);
  // The song has orders 0 and 1, so 2 is the first one past the end.
  EXPECT_EQ(quandrel_seek_order(song, 2), QUANDREL_ERROR_ARGUMENT);
  quandrel_close(song);
}

TEST_F(Library, FactsPositionAndCells) {
  quandrel_song* song = quandrel_open_memory(module.data(), module.size(), 48000, nullptr);
  ASSERT_NE(song, nullptr);
  quandrel_info info{};
  ASSERT_EQ(quandrel_get_info(song, &info), QUANDREL_OK);
  EXPECT_STREQ(info.title, "library fixture");
  EXPECT_EQ(info.channels, 2u);
  EXPECT_EQ(info.orders, 2u);
  EXPECT_EQ(info.patterns, 1u);
  EXPECT_EQ(info.instruments, 1u);
  EXPECT_EQ(info.samples, 1u);
  EXPECT_EQ(info.default_speed, 6u);
  EXPECT_EQ(info.default_bpm, 125u);
  EXPECT_FALSE(info.cut_short);

  quandrel_cell cell{};
  ASSERT_EQ(quandrel_get_cell(song, 0, 8, 1, &cell), QUANDREL_OK);
  EXPECT_EQ(std::vector<int>({cell.note, cell.instrument, cell.volume, cell.effect, cell.parameter}),
            std::vector<int>({30, 1, 0x30, 4, 0x48}));
  // Row 64 and, below, channel 2 are each one past the last that exists, the closest wrong values
  // a caller can give.
  EXPECT_EQ(quandrel_get_cell(song, 0, 64, 0, &cell), QUANDREL_ERROR_ARGUMENT);
  EXPECT_EQ(quandrel_get_cell(song, 0, 0, 2, &cell), QUANDREL_ERROR_ARGUMENT);
  EXPECT_EQ(quandrel_pattern_rows(song, 0), 64u);
  EXPECT_EQ(quandrel_order_pattern(song, 1), 0u);

  // Just past 7.68 s: order 1, row 0, both channels sounding.
  constexpr size_t Frames = 7680 * 48 + 10;
  std::vector<int16_t> frames(2 * Frames);
  ASSERT_EQ(quandrel_render_s16(song, frames.data(), Frames), Frames);
  quandrel_status status{};
  ASSERT_EQ(quandrel_get_status(song, &status), QUANDREL_OK);
  EXPECT_EQ(status.order, 1u);
  EXPECT_EQ(status.row, 0u);
  EXPECT_EQ(status.speed, 6u);
  EXPECT_EQ(status.bpm, 125u);
  // Counts the frames handed to the caller, not whole blocks, even when a call stops partway
  // through a block.
  EXPECT_EQ(status.frames_rendered, Frames);
  EXPECT_EQ(status.channels_sounding, 2u);
  // From a second in, with the largest limit a caller can give: what is left of the pass.
  ASSERT_EQ(quandrel_seek_time(song, 1.0), QUANDREL_OK);
  // The position is 48000 here, so a plain sum of position and limit would wrap past 2^64. The
  // length below must come out as if no limit were set.
  ASSERT_EQ(quandrel_set_frame_limit(song, UINT64_MAX), QUANDREL_OK);
  quandrel_length rest{};
  ASSERT_EQ(quandrel_get_length(song, &rest), QUANDREL_OK);
  EXPECT_TRUE(rest.ends);
  // The whole pass less the second skipped: 737280 - 48000 = 689280 frames.
  EXPECT_EQ(rest.frames, 2u * 7680 * 48 - 48000);
  // There is room for three levels but the song has two channels, so the third keeps its 9 and
  // shows that nothing is written past the channels.
  unsigned levels[3] = {9, 9, 9};
  EXPECT_EQ(quandrel_get_channel_levels(song, levels, 3), 2u);
  EXPECT_GT(levels[0], 0u);
  EXPECT_EQ(levels[2], 9u) << "only the song's channels are told";
  quandrel_close(song);
}

TEST_F(Library, EveryErrorIsACodeAndAWord) {
  std::vector<uint8_t> channels = module;
  // 65 is the first count above the 64 channels allowed.
  channels[68] = 65;  // the channel count
  const fs::path folder = directory / "folder.xm";
  // A directory with a module's extension, so the refusal must come from what the path is, not
  // from its name.
  fs::create_directories(folder);
  const std::string text = "not a module at all";
  struct Case {
    quandrel_song* song;
    int error;
    const char* words;
  };
  // All the opens run while the table is being built, before any check, so each needs a slot of
  // its own. A new case needs a larger array as well.
  int errors[8];
  const Case cases[] = {
      {quandrel_open_file((directory / "missing.xm").string().c_str(), 48000, &errors[0]), QUANDREL_ERROR_NO_FILE,
       "no such file"},
      {quandrel_open_file(folder.string().c_str(), 48000, &errors[1]), QUANDREL_ERROR_IS_DIRECTORY,
       "it is a directory"},
      {quandrel_open_memory(text.data(), text.size(), 48000, &errors[2]), QUANDREL_ERROR_NOT_XM,
       "not an XM module (it does not begin as one)"},
      {quandrel_open_memory(channels.data(), channels.size(), 48000, &errors[3]), QUANDREL_ERROR_CHANNELS,
       "not a playable XM module (the channel count is 0 or above 64)"},
      {quandrel_open_memory(module.data(), module.size(), QUANDREL_RATE_LOWEST - 1, &errors[4]),
       QUANDREL_ERROR_ARGUMENT, "invalid argument"},
      {quandrel_open_memory(module.data(), module.size(), QUANDREL_RATE_HIGHEST + 1, &errors[5]),
       QUANDREL_ERROR_ARGUMENT, "invalid argument"},
      {quandrel_open_memory(nullptr, 10, 48000, &errors[6]), QUANDREL_ERROR_ARGUMENT, "invalid argument"},
      {quandrel_open_file(nullptr, 48000, &errors[7]), QUANDREL_ERROR_ARGUMENT, "invalid argument"},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].words);
    EXPECT_EQ(cases[i].song, nullptr);
    EXPECT_EQ(errors[i], cases[i].error);
    EXPECT_STREQ(quandrel_error_text(errors[i]), cases[i].words);
  }
  EXPECT_EQ(quandrel_open_memory(text.data(), text.size(), 48000, nullptr), nullptr) << "error may be NULL";
  EXPECT_STREQ(quandrel_error_text(999), "unknown error");

  // A lower memory ceiling refuses what the default takes: a module larger than it, or one whose
  // song would take more.
  int error = 0;
  // One byte less than the module, so its size alone is enough to refuse it.
  const quandrel_open_settings smaller{48000, module.size() - 1};
  EXPECT_EQ(quandrel_open_memory_ex(module.data(), module.size(), &smaller, &error), nullptr);
  EXPECT_EQ(error, QUANDREL_ERROR_TOO_LARGE);
  // Now the module's bytes just fit the ceiling, and it is the memory for the song built from them
  // that goes over, hence the other code.
  const quandrel_open_settings same{48000, module.size()};
  EXPECT_EQ(quandrel_open_memory_ex(module.data(), module.size(), &same, &error), nullptr);
  EXPECT_EQ(error, QUANDREL_ERROR_MEMORY);

  // Calls on nothing do nothing.
  int16_t frames[2];
  EXPECT_EQ(quandrel_render_s16(nullptr, frames, 1), 0u);
  EXPECT_EQ(quandrel_set_passes(nullptr, 1), QUANDREL_ERROR_ARGUMENT);
  EXPECT_EQ(quandrel_get_info(nullptr, nullptr), QUANDREL_ERROR_ARGUMENT);
}

TEST_F(Library, ProbeAndVersion) {
  EXPECT_EQ(quandrel_probe(module.data(), module.size()), QUANDREL_PROBE_YES);
  // The first 20 bytes agree with a module but do not reach the fields that decide, so the answer
  // is to ask for more.
  EXPECT_EQ(quandrel_probe(module.data(), 20), QUANDREL_PROBE_MORE);
  // The last letter differs from the signature, so the answer is already no, although the input is
  // shorter than a header.
  EXPECT_EQ(quandrel_probe("Extended Modulo", 15), QUANDREL_PROBE_NO);
  std::vector<uint8_t> noChannels = module;
  noChannels[68] = 0;
  EXPECT_EQ(quandrel_probe(noChannels.data(), noChannels.size()), QUANDREL_PROBE_NO);
  // No bytes rule nothing out, so a null pointer with size 0 asks for more instead of being an
  // error.
  EXPECT_EQ(quandrel_probe(nullptr, 0), QUANDREL_PROBE_MORE);
  EXPECT_EQ(quandrel_version(), unsigned{QUANDREL_VERSION_NUMBER});
  EXPECT_STREQ(quandrel_version_text(), QUANDREL_VERSION_TEXT);
}

// A muted channel plays on unheard: its global volume still applies, and the solo renders of
// every channel (the stems) add up to the whole mix within one LSB each, where it does not clip.
TEST_F(Library, MutedChannelsPlayOnUnheard) {
  xm::ModuleDescription description = Fixture();
  description.channelWord = 3;
  // The two-channel cells of the fixture are dropped, since their indexes would be wrong at three
  // channels; cells are now at row * 3 + channel.
  description.patterns[0].cells.assign(64 * 3, {});
  for (int row = 0; row < 64; row += 4) {
    description.patterns[0].cells[row * 3] = {.note = static_cast<uint8_t>(40 + row / 4), .instrument = 1};
    description.patterns[0].cells[row * 3 + 2] = {
        .note = static_cast<uint8_t>(30 + row / 8), .instrument = 1, .effect = 10, .parameter = 0x0F};  // slides: ramps
  }
  description.patterns[0].cells[20 * 3 + 1] = {.effect = 16,
                                               .parameter = 0x18};  // G18: global volume, set by a silent channel
  const std::vector<uint8_t> bytes = xm::BuildModule(description);
  // Plays the whole song with one channel soloed, or with all of them for a negative number.
  const auto render = [&bytes](int solo) {
    quandrel_song* song = quandrel_open_memory(bytes.data(), bytes.size(), 48000, nullptr);
    EXPECT_NE(song, nullptr);
    if (solo >= 0) {
      EXPECT_EQ(quandrel_solo_channel(song, static_cast<unsigned>(solo)), QUANDREL_OK);
    }
    std::vector<int16_t> frames = RenderAll(song, 4096);
    quandrel_close(song);
    return frames;
  };
  const std::vector<int16_t> whole = render(-1);
  ASSERT_EQ(whole, Reference(bytes, 1)) << "nothing muted: the engine's frames";
  const std::vector<int16_t> stems[3] = {render(0), render(1), render(2)};
  for (const std::vector<int16_t>& stem : stems) ASSERT_EQ(stem.size(), whole.size()) << "the same length";
  EXPECT_TRUE(std::all_of(stems[1].begin(), stems[1].end(), [](int16_t s) { return s == 0; }))
      << "the channel that only sets the global volume is silent";
  size_t differing = 0;
  for (size_t i = 0; i < whole.size(); ++i) {
    ASSERT_LT(std::abs(whole[i]), 32767) << "the fixture must not clip";
    const int sum = stems[0][i] + stems[1][i] + stems[2][i];
    // Each stem is rounded to 16 bits by itself, so three stems may be off by up to one each.
    ASSERT_LE(std::abs(sum - whole[i]), 3) << "sample " << i;
    differing += sum != whole[i];
  }
  EXPECT_LT(differing, whole.size()) << "the stems are not the whole mix each";

  quandrel_song* song = quandrel_open_memory(bytes.data(), bytes.size(), 48000, nullptr);
  EXPECT_EQ(quandrel_set_channel_muted(song, 3, 1), QUANDREL_ERROR_ARGUMENT);
  EXPECT_EQ(quandrel_solo_channel(song, 3), QUANDREL_ERROR_ARGUMENT);
  // Channel 1 has no notes, so muting 0 and 2 is enough to silence the song.
  ASSERT_EQ(quandrel_set_channel_muted(song, 0, 1), QUANDREL_OK);
  ASSERT_EQ(quandrel_set_channel_muted(song, 2, 1), QUANDREL_OK);
  // 48128 frames, about a second. A count that ended inside a block would leave the rest of that
  // block muted after the unmute, and the comparison below would fail.
  constexpr size_t Muted = 47 * 1024;  // whole blocks: a change takes effect at the next block
  std::vector<int16_t> silent(2 * Muted);
  ASSERT_EQ(quandrel_render_s16(song, silent.data(), Muted), Muted);
  EXPECT_TRUE(std::all_of(silent.begin(), silent.end(), [](int16_t s) { return s == 0; }));
  ASSERT_EQ(quandrel_unmute_all(song), QUANDREL_OK);
  // Heard again, they sound where they would have been all along.
  const std::vector<int16_t> rest = RenderAll(song, 1000);
  // The muted stretch must have moved the song on just as a heard one does, so the rest is
  // compared from the same place in the full mix. With both end iterators given, std::equal also
  // fails on a difference in length.
  EXPECT_TRUE(std::equal(rest.begin(), rest.end(), whole.begin() + 2 * Muted, whole.end()));
  EXPECT_EQ(rest.size(), whole.size() - 2 * Muted);
  ASSERT_EQ(quandrel_seek_order(song, 0), QUANDREL_OK);
  EXPECT_EQ(RenderAll(song, 1000), whole);
  quandrel_close(song);
}

// The library adds nothing of its own on the engine's path: real songs give the frames RenderBlock
// gives, which are what quandrel-render writes.
TEST_F(Library, CorpusSongsAreTheEnginesFrames) {
  const std::vector<std::string> files = xm::OpenCorpusFiles();
  ASSERT_FALSE(files.empty()) << "scripts/setup installs the corpus";
  constexpr uint64_t Blocks = 470;  // about ten seconds of each
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    std::ifstream file(path, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    quandrel_song* song = quandrel_open_memory(bytes.data(), bytes.size(), 48000, nullptr);
    ASSERT_NE(song, nullptr);
    std::vector<int16_t> frames(2 * Blocks * quandrel::BlockFrames);
    // The buffer is sized for the most that can come and then cut to the frames returned, since a
    // song may end before the limit; Reference stops early in the same way.
    frames.resize(2 * quandrel_render_s16(song, frames.data(), Blocks * quandrel::BlockFrames));
    quandrel_close(song);
    EXPECT_EQ(frames, Reference(bytes, 1, Blocks));
  }
}

// Songs share nothing: corpus songs rendered on threads of their own at once give the frames each
// gives alone.
TEST_F(Library, SongsPlaySideBySideOnThreads) {
  std::vector<std::string> files = xm::OpenCorpusFiles();
  ASSERT_GE(files.size(), 4u) << "scripts/setup installs the corpus";
  files.resize(4);
  std::vector<std::vector<int16_t>> alone(files.size()), together(files.size());
  // A failed ASSERT returns from the lambda alone, which must return void for that, and leaves the
  // frames empty.
  const auto render = [](const std::string& path, std::vector<int16_t>& frames) {
    quandrel_song* song = quandrel_open_file(path.c_str(), 48000, nullptr);
    ASSERT_NE(song, nullptr);
    frames.resize(2 * 48000 * 5);
    frames.resize(2 * quandrel_render_s16(song, frames.data(), 48000 * 5));
    quandrel_close(song);
  };
  for (size_t i = 0; i < files.size(); ++i) render(files[i], alone[i]);
  std::vector<std::thread> threads;
  // std::thread copies its arguments, so std::ref is needed for the frames to reach the outer
  // vector. That vector has its full size already, so the references stay valid, and no two
  // threads write to the same element.
  for (size_t i = 0; i < files.size(); ++i) threads.emplace_back(render, files[i], std::ref(together[i]));
  for (std::thread& thread : threads) thread.join();
  for (size_t i = 0; i < files.size(); ++i) {
    // Without this, two failed renders would compare equal as empty vectors.
    EXPECT_FALSE(alone[i].empty());
    EXPECT_EQ(together[i], alone[i]) << files[i];
  }
}

}  // namespace

// At every rate a held note sounds at its pitch and the song lasts as long: one C-5 over a looped
// sine of 32 frames a period (16726 Hz / 32 = 522.6875 Hz), 64 rows of 6 ticks at BPM 125, every
// tick 2.5 s / 125 = 20 ms long at each of these rates.
TEST_F(Library, EveryRateKeepsPitchAndLength) {
  xm::ModuleDescription description;
  description.channelWord = 1;
  description.patterns[0].cells.assign(64, {});
  description.patterns[0].cells[0] = {.note = 61, .instrument = 1};
  xm::InstrumentDescription instrument;
  xm::SampleDescription sample;
  // 256 frames hold eight whole periods of 32, so the loop joins without a step that would add
  // false zero crossings.
  std::vector<int16_t> sine(256);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(std::lround(12000 * std::sin(static_cast<double>(i) * std::numbers::pi / 16)));
  sample.data = xm::DeltaCode16(sine);
  sample.type = 0x10 | 1;
  sample.loopLength = 512;  // bytes: all 256 frames
  instrument.samples = {sample};
  description.instruments = {instrument};
  const std::vector<uint8_t> sineModule = xm::BuildModule(description);

  for (const unsigned rate : {8000u, 22050u, 44100u, 48000u, 96000u, 192000u}) {
    SCOPED_TRACE(testing::Message() << rate << " Hz");
    int error = -1;
    quandrel_song* song = quandrel_open_memory(sineModule.data(), sineModule.size(), rate, &error);
    ASSERT_NE(song, nullptr);
    EXPECT_EQ(error, 0);
    quandrel_length length{};
    ASSERT_EQ(quandrel_get_length(song, &length), QUANDREL_OK);
    // 64 rows of 6 ticks are 384 ticks of rate / 50 frames. The rates all divide by 50 (22050
    // gives 441), so the length is exact.
    EXPECT_EQ(length.frames, uint64_t{384} * rate / 50);
    const std::vector<int16_t> frames = RenderAll(song, 4096);
    quandrel_close(song);
    ASSERT_EQ(frames.size(), 2 * length.frames);

    // Rising zero crossings of the left channel, placed between frames, from 0.5 s to 7 s.
    double first = -1, last = -1;
    // Starts at -1 because the first crossing opens a period without closing one: n crossings
    // bound n - 1 periods.
    int periods = -1;
    // Stopping at 7 s of the 7.68 s song keeps the look at the next frame inside the vector.
    for (size_t i = rate / 2; i < size_t{7} * rate; ++i) {
      const double a = frames[2 * i], b = frames[2 * i + 2];
      if (a < 0 && b >= 0) {
        // Linear interpolation between two frames: a = -300 and b = 100 give -300 / -400 = 0.75 of
        // a frame past i. As a is below 0 and b is not, the divisor cannot be 0.
        const double at = static_cast<double>(i) + a / (a - b);
        if (first < 0) first = at;
        last = at;
        ++periods;
      }
    }
    // 6.5 s at 522.6875 Hz hold about 3397 periods; far fewer would mean that the note broke off.
    ASSERT_GT(periods, 3000);
    // The mean over all periods found, in Hz, allowed to be off by 0.02 percent, about 0.1 Hz.
    EXPECT_NEAR(periods * rate / (last - first), 522.6875, 522.6875 * 2e-4);
  }
}
