// Every XM module of the open corpus (Debian's heroes-sound-tracks and flobopuyo) played for one
// pass with the whole engine: rendered block by block until the order list is exhausted or, for
// songs that jump back, until the first jump to an order position already played; and that pass
// lasts as long as the peers say. Run under the sanitizers too, where any report fails it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "player/output_stream.h"
#include "player/replay/song_length.h"
#include "tests/support/test_song.h"

namespace {

// Each module with the length of one pass as the peers give it, in seconds: openmpt123 --info
// and libxmp (bench/song-lengths measures them again).
struct CorpusModule {
  const char* path;
  double openmptSeconds;
  double libxmpSeconds;
};

const CorpusModule corpus[] = {
    {"/usr/share/games/heroes/mod/endscroll.xm", 148.910, 148.923},
    {"/usr/share/games/heroes/mod/heroes01.xm", 165.438, 165.454},
    {"/usr/share/games/heroes/mod/heroes02.xm", 186.759, 186.845},
    {"/usr/share/games/heroes/mod/heroes03.xm", 99.239, 99.310},
    {"/usr/share/games/heroes/mod/heroes04.xm", 131.423, 131.555},
    {"/usr/share/games/heroes/mod/heroes05.xm", 201.600, 201.600},
    {"/usr/share/games/heroes/mod/heroes06.xm", 172.016, 172.137},
    {"/usr/share/games/heroes/mod/heroes07.xm", 173.264, 173.333},
    {"/usr/share/games/heroes/mod/heroes08.xm", 101.040, 101.052},
    {"/usr/share/games/heroes/mod/heroes09.xm", 109.695, 109.714},
    {"/usr/share/games/heroes/mod/heroes10.xm", 130.263, 130.285},
    {"/usr/share/games/heroes/mod/intro.xm", 22.478, 22.482},
    {"/usr/share/games/heroes/mod/menu.xm", 106.656, 106.666},
    {"/usr/share/games/flobopuyo/sfx/flobopuyo_game1.xm", 94.367, 94.426},
    {"/usr/share/games/flobopuyo/sfx/flobopuyo_game2.xm", 77.000, 77.080},
    {"/usr/share/games/flobopuyo/sfx/flobopuyo_gameover.xm", 15.728, 15.737},
    {"/usr/share/games/flobopuyo/sfx/flobopuyo_menu.xm", 15.728, 15.737},
    {"/usr/share/games/flobopuyo/sfx/strange_fear.xm", 140.799, 140.800},
    {"/usr/share/games/flobopuyo/sfx/strange_fear2.xm", 38.400, 38.400},
    {"/usr/share/games/flobopuyo/sfx/strange_gameover.xm", 19.200, 19.200},
};

// Every corpus song ends or jumps back within three and a half minutes; ten give ample room.
constexpr uint32_t BlockLimit = 10 * 60 * 48000 / quandrel::BlockFrames;

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CorpusPlayback : public ::testing::TestWithParam<CorpusModule> {};

TEST_P(CorpusPlayback, PlaysThroughItsOrderList) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam().path);
  if (bytes.empty()) GTEST_SKIP() << "not installed or not reachable here: " << GetParam().path;
  auto loaded = xm::LoadFromMemory(bytes, quandrel::SongEnd{.passes = 1});
  ASSERT_TRUE(loaded->loaded);

  auto stream = std::make_unique<quandrel::OutputStream>();
  static int32_t mix[2 * quandrel::BlockFrames];
  bool ended = false;
  uint32_t blocks = 0;
  int32_t peak = 0;
  while (!ended && blocks < BlockLimit) {
    const uint32_t block = stream->nextBlock;
    ended = quandrel::RenderBlock(loaded->model, loaded->playback, *stream, mix) == quandrel::BlockResult::SongEnded;
    ++blocks;
    if (ended) break;
    const uint8_t* bytesOut = stream->outputBuffer + block * quandrel::BlockBytes;
    for (uint32_t i = 0; i < 2 * quandrel::BlockFrames; ++i) {
      const int32_t v = static_cast<int16_t>(bytesOut[2 * i] | bytesOut[2 * i + 1] << 8);
      peak = std::max(peak, v < 0 ? -v : v);
    }
  }
  EXPECT_TRUE(ended) << "still playing after " << blocks << " blocks";
  EXPECT_GT(peak, 1000) << "the song is heard";
  std::printf("%s: %s after %u blocks, peak %d\n", GetParam().path,
              loaded->playback.lastPassEnd.restarted ? "ended" : "jumped back", blocks, peak);
}

// One pass, to the end of the order list or to the first jump back, lasts what the peers say within
// one row, and 0.25% more for libxmp: a tick here is a whole number of output frames (120000 / BPM
// rounded down, at most 1/470 short), which libxmp does not round.
TEST_P(CorpusPlayback, OnePassLastsAsLongAsThePeersSay) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam().path);
  if (bytes.empty()) GTEST_SKIP() << "not installed or not reachable here: " << GetParam().path;
  auto loaded = xm::LoadFromMemory(bytes);
  ASSERT_TRUE(loaded->loaded);
  auto scratch = std::make_unique<quandrel::PlaybackState>();
  const quandrel::SongLength length =
      MeasureSongLength(loaded->model, *scratch, quandrel::SongEnd{.passes = 1}, int64_t{3600} * 48000, UINT64_MAX);
  ASSERT_TRUE(length.ended);
  const double seconds = static_cast<double>(length.frames) / 48000;
  const double row = static_cast<double>(length.rowFrames) / 48000;
  EXPECT_NEAR(seconds, GetParam().openmptSeconds, row + 0.001);
  EXPECT_NEAR(seconds, GetParam().libxmpSeconds, row + 0.0025 * GetParam().libxmpSeconds);
}

std::string FileName(const ::testing::TestParamInfo<CorpusModule>& info) {
  std::string name = info.param.path;
  name = name.substr(name.rfind('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(OpenCorpus, CorpusPlayback, ::testing::ValuesIn(corpus), FileName);

}  // namespace
