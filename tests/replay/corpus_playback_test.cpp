// Every XM module of the open corpus (Debian's heroes-sound-tracks and flobopuyo) played once
// through its order list with the whole engine: rendered block by block with the song-end stop
// until the order list is exhausted or, for songs that only ever jump back, until the first jump
// to an earlier order position. Run under the sanitizers too, where any report fails it.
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
#include "tests/support/test_song.h"

namespace {

const char* const corpus[] = {
    "/usr/share/games/heroes/mod/endscroll.xm",
    "/usr/share/games/heroes/mod/heroes01.xm",
    "/usr/share/games/heroes/mod/heroes02.xm",
    "/usr/share/games/heroes/mod/heroes03.xm",
    "/usr/share/games/heroes/mod/heroes04.xm",
    "/usr/share/games/heroes/mod/heroes05.xm",
    "/usr/share/games/heroes/mod/heroes06.xm",
    "/usr/share/games/heroes/mod/heroes07.xm",
    "/usr/share/games/heroes/mod/heroes08.xm",
    "/usr/share/games/heroes/mod/heroes09.xm",
    "/usr/share/games/heroes/mod/heroes10.xm",
    "/usr/share/games/heroes/mod/intro.xm",
    "/usr/share/games/heroes/mod/menu.xm",
    "/usr/share/games/flobopuyo/sfx/flobopuyo_game1.xm",
    "/usr/share/games/flobopuyo/sfx/flobopuyo_game2.xm",
    "/usr/share/games/flobopuyo/sfx/flobopuyo_gameover.xm",
    "/usr/share/games/flobopuyo/sfx/flobopuyo_menu.xm",
    "/usr/share/games/flobopuyo/sfx/strange_fear.xm",
    "/usr/share/games/flobopuyo/sfx/strange_fear2.xm",
    "/usr/share/games/flobopuyo/sfx/strange_gameover.xm",
};

// Every corpus song ends or jumps back within three and a half minutes; ten give ample room.
constexpr uint32_t BlockLimit = 10 * 60 * 48000 / quandrel::BlockFrames;

std::vector<uint8_t> ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class CorpusPlayback : public ::testing::TestWithParam<const char*> {};

TEST_P(CorpusPlayback, PlaysThroughItsOrderList) {
  const std::vector<uint8_t> bytes = ReadFile(GetParam());
  if (bytes.empty()) GTEST_SKIP() << "not installed or not reachable here: " << GetParam();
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
  std::printf("%s: %s after %u blocks, peak %d\n", GetParam(),
              loaded->playback.lastPassEnd.restarted ? "ended" : "jumped back", blocks, peak);
}

std::string FileName(const ::testing::TestParamInfo<const char*>& info) {
  std::string name = info.param;
  name = name.substr(name.rfind('/') + 1);
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(OpenCorpus, CorpusPlayback, ::testing::ValuesIn(corpus), FileName);

}  // namespace
