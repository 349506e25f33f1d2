// The embedded song: the checked-in file is exactly what its generator writes, and it has what
// the tool's background tune needs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "player/model/song_model.h"
#include "player/output_stream.h"
#include "tests/support/model_invariants.h"
#include "tests/support/test_song.h"
#include "tools/song-generator/score_writer.h"
#include "tools/song-generator/song_module.h"

namespace {

using namespace quandrel;

// A missing file gives an empty vector and no error, so callers have to check for that. Binary
// mode keeps the bytes unchanged on platforms that translate line ends.
std::vector<uint8_t> CheckedInSong() {
  std::ifstream file(QUANDREL_SOURCE_DIR "/resources/quandrel-song.xm", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedSong, CheckedInFileIsTheGeneratorsOutput) {
  const std::vector<uint8_t> generated = song::BuildQuandrelSong();
  const std::vector<uint8_t> checkedIn = CheckedInSong();
  ASSERT_FALSE(checkedIn.empty()) << "resources/quandrel-song.xm is missing";
  // Both ends are passed because the lengths may differ. If one file is the beginning of the
  // other, only one iterator reaches its end, so the test below needs both. The distance to `g` is
  // the first differing byte.
  const auto [g, c] = std::mismatch(generated.begin(), generated.end(), checkedIn.begin(), checkedIn.end());
  EXPECT_TRUE(g == generated.end() && c == checkedIn.end())
      << "the generator's output (" << generated.size() << " bytes) differs from resources/quandrel-song.xm ("
      << checkedIn.size() << " bytes) from byte " << (g - generated.begin())
      << "; run quandrel-song-generator resources/quandrel-song.xm";
}

TEST(EmbeddedSong, LoadsWithTheFeaturesItPromises) {
  const std::vector<uint8_t> bytes = CheckedInSong();
  EXPECT_LT(bytes.size(), 65536u);
  const auto loaded = xm::LoadFromMemory(bytes);
  // Stops here on failure, since the checks below read the model.
  ASSERT_TRUE(loaded->loaded);
  const SongModel& s = loaded->model;
  xm::ExpectSongInvariants(s);

  EXPECT_STREQ(loaded->title.text, "Quandrel");
  EXPECT_GE(s.channelCount, 6u);
  EXPECT_TRUE(s.flags & LinearFrequencyTable);
  // The loop goes back past the intro, not to the start and not off the end.
  EXPECT_GT(s.restartPosition, 0);
  // With the check above, the restart position lies strictly between the first order and the end
  // of the list.
  EXPECT_LT(s.restartPosition, s.songLength);

  std::set<uint8_t> widths, loopModes;
  bool sustainedEnvelope = false, loopedEnvelope = false;
  for (uint32_t i = 0; i < s.instrumentCount; ++i) {
    const Instrument& ins = s.instruments[i];
    for (const SampleHeader* sample : ins.samples) {
      // Sample slots of an instrument can be empty.
      if (!sample) continue;
      widths.insert(sample->is16Bit);
      loopModes.insert(sample->loopMode);
    }
    // The sustain and loop flags count only where the envelope is switched on, as they have no
    // audible effect otherwise.
    if (ins.volumeType & EnvelopeOn) {
      sustainedEnvelope |= (ins.volumeType & EnvelopeSustain) != 0;
      loopedEnvelope |= (ins.volumeType & EnvelopeLoop) != 0;
    }
  }
  EXPECT_EQ(widths, (std::set<uint8_t>{0, 1})) << "8-bit and 16-bit samples";
  EXPECT_TRUE(loopModes.count(LoopForward));
  EXPECT_TRUE(loopModes.count(LoopPingPong));
  EXPECT_TRUE(sustainedEnvelope);
  EXPECT_TRUE(loopedEnvelope);

  // Effects in the patterns the order list plays, by name; the pattern loop needs both halves.
  std::set<std::string> used;
  for (uint32_t order = 0; order < s.songLength; ++order) {
    // Goes through the order list, so a pattern that no order plays adds nothing, and one played
    // twice is merely counted again.
    const PatternSlot& pattern = s.patternTable[s.orderTable[order]];
    // A slot without cells is an empty pattern and is passed over.
    for (uint32_t i = 0; pattern.cells && i < pattern.rowCount * s.channelCount; ++i) {
      const Cell& cell = pattern.cells[i];
      const uint8_t x = cell.parameter >> 4, y = cell.parameter & 15;
      // Effect 0 with parameter 0 is simply an empty effect column, not an arpeggio.
      if (cell.effect == 0 && cell.parameter) used.insert("arpeggio");
      if (cell.effect == 1) used.insert("portamento up");
      if (cell.effect == 2) used.insert("portamento down");
      if (cell.effect == 3 || cell.effect == 5) used.insert("tone portamento");
      if (cell.effect == 4 || cell.effect == 6) used.insert("vibrato");
      // Effects 5 and 6 do two things at once. Each counts as a volume slide here and as tone
      // portamento or vibrato above.
      if (cell.effect == 5 || cell.effect == 6 || cell.effect == 10) used.insert("volume slide");
      // E60 marks the loop's start and E61 to E6F repeat from it, so either alone makes no loop.
      if (cell.effect == 14 && x == 6) used.insert(y ? "pattern loop" : "pattern loop start");
    }
  }
  for (const char* effect : {"arpeggio", "portamento up", "portamento down", "tone portamento", "vibrato",
                             "volume slide", "pattern loop", "pattern loop start"}) {
    EXPECT_TRUE(used.count(effect)) << effect;
  }
}

// One pass through the order list as the device would receive it, to the song-end stop.
TEST(EmbeddedSong, OnePassLastsOverFortySecondsNeverClipsAndNeverFallsSilentForABar) {
  const auto loaded = xm::LoadFromMemory(CheckedInSong());
  ASSERT_TRUE(loaded->loaded);
  const SongModel& s = loaded->model;
  PlaybackState& playback = loaded->playback;
  playback.end.atOrderListEnd = true;
  // A bar's length at the opening speed and tempo, taken before rendering can change them.
  const uint32_t barFrames = song::RowsPerBar * s.defaultSpeed * static_cast<uint32_t>(playback.samplesPerTick);
  // Below -60 dB of full scale in every sample of a block counts as silence.
  constexpr int QuietLevel = 33;

  auto stream = std::make_unique<OutputStream>();
  // Static, which keeps the two-channel mix buffer off the stack.
  static int32_t mix[2 * BlockFrames];
  uint64_t frames = 0, quietFrames = 0, longestQuiet = 0;
  int peak = 0;
  // A limit of 200 seconds, so a song without an end leaves the loop and fails the 120-second
  // check.
  while (frames < 200 * 48000) {
    // Taken before the call, so that `bytes` points at the block just rendered even after the
    // stream moves on.
    const uint32_t block = stream->nextBlock;
    // The block in which the song ends is not measured or counted.
    if (RenderBlock(s, playback, *stream, mix) == BlockResult::SongEnded) break;
    const uint8_t* bytes = stream->outputBuffer + block * BlockBytes;
    int blockPeak = 0;
    for (uint32_t i = 0; i < BlockBytes; i += 2) {
      // Joins two little-endian bytes. The cast restores the sign, and the result is widened to
      // int, so negating -32768 gives 32768 without overflow.
      const int sample = static_cast<int16_t>(bytes[i] | bytes[i + 1] << 8);
      blockPeak = std::max(blockPeak, sample < 0 ? -sample : sample);
    }
    peak = std::max(peak, blockPeak);
    // One louder block resets the run, so silence is measured in whole blocks across both
    // channels.
    quietFrames = blockPeak < QuietLevel ? quietFrames + BlockFrames : 0;
    longestQuiet = std::max(longestQuiet, quietFrames);
    frames += BlockFrames;
  }
  EXPECT_GE(frames, 40u * 48000);
  EXPECT_LE(frames, 120u * 48000);
  // A clipped sample sits at the limit of the 16-bit range, so even a single one at 32767 fails.
  EXPECT_LT(peak, 32767) << "the mix clips";
  EXPECT_LT(longestQuiet, barFrames);
}

}  // namespace
