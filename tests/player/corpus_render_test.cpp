// Every module of the open corpus renders a minute, looping past its end, and is heard; in the
// sanitizer build this is also a minute of every effect it uses without a report.
#include <gtest/gtest.h>

#include <memory>

#include "player/mix_buffer.h"
#include "player/output_stream.h"
#include "tests/support/open_corpus.h"
#include "tests/support/test_song.h"

namespace {

constexpr uint32_t MinuteOfBlocks = 60 * 48000 / quandrel::BlockFrames + 1;

TEST(CorpusRender, EveryModuleRendersAMinute) {
  const std::vector<std::string> files = xm::OpenCorpusFiles();
  if (files.empty()) GTEST_SKIP() << "the corpus packages are not reachable here";
  EXPECT_EQ(files.size(), 20u);
  for (const std::string& path : files) {
    SCOPED_TRACE(path);
    auto loaded = xm::LoadFromMemory(xm::ReadFileBytes(path));
    ASSERT_TRUE(loaded->loaded);
    auto stream = std::make_unique<quandrel::OutputStream>();
    uint64_t level = 0;
    for (uint32_t block = 0; block < MinuteOfBlocks; ++block) {
      ASSERT_EQ(RenderBlock(loaded->model, loaded->playback, *stream, quandrel::mixBuffer),
                quandrel::BlockResult::Rendered);
      const uint32_t levels = stream->blockStatus[stream->nextBlock].levels;
      level += (levels >> 16) + (levels & 0xFFFF);
    }
    EXPECT_GT(level / MinuteOfBlocks, 100u) << "heard on average";
  }
}

}  // namespace
