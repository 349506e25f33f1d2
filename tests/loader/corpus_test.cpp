// Real modules written by other people: every XM of Debian's heroes-sound-tracks and flobopuyo
// packages must load, through the file source and from memory alike, into the same valid model.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/model_invariants.h"
#include "tests/support/test_song.h"

namespace {

using namespace quandrel;

#ifdef _WIN32
constexpr const char* Root = "Z:";  // wine's drive for the Linux file system
#else
constexpr const char* Root = "";
#endif

// The error code keeps a missing directory from throwing: the list is then empty, and the test
// reports that itself.
std::vector<std::filesystem::path> ModulesIn(const std::string& directory) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(std::string(Root) + directory, error)) {
    if (entry.path().extension() == ".xm") files.push_back(entry.path());
  }
  return files;
}

std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// A failed ASSERT leaves this helper but not its caller, so the comparison goes on with the next
// sample.
void ExpectSameSamples(const SampleHeader* a, const SampleHeader* b) {
  ASSERT_EQ(a == nullptr, b == nullptr);
  if (!a) return;
  // Compares the header up to the frames pointer, which differs between two loads.
  EXPECT_EQ(std::memcmp(a, b, offsetof(SampleHeader, frames)), 0);
  // The spare frames past the sample's length are compared too, so both loaders must fill them
  // alike.
  EXPECT_EQ(std::memcmp(a->frames, b->frames, (a->length + SpareFrames) * sizeof(int16_t)), 0);
}

void ExpectSameModel(const SongModel& a, const SongModel& b) {
  ASSERT_EQ(a.patternSlotCount, b.patternSlotCount);
  ASSERT_EQ(a.channelCount, b.channelCount);
  ASSERT_EQ(a.instrumentCount, b.instrumentCount);
  EXPECT_EQ(std::memcmp(a.orderTable, b.orderTable, sizeof a.orderTable), 0);
  for (uint32_t p = 0; p < a.patternSlotCount; ++p) {
    const PatternSlot &x = a.patternTable[p], &y = b.patternTable[p];
    ASSERT_EQ(x.rowCount, y.rowCount);
    // A slot may have no cells; then both models must lack them, and the row count still has to
    // agree.
    ASSERT_EQ(x.cells == nullptr, y.cells == nullptr);
    if (x.cells) {
      EXPECT_EQ(std::memcmp(x.cells, y.cells, sizeof(Cell) * x.rowCount * a.channelCount), 0) << p;
    }
  }
  for (uint32_t n = 0; n < a.instrumentCount; ++n) {
    const Instrument &x = a.instruments[n], &y = b.instruments[n];
    // Covers the bytes from sampleMap to the end of the struct, so a pointer placed after
    // sampleMap would make equal instruments differ. The samples are compared by content below.
    EXPECT_EQ(std::memcmp(x.sampleMap, y.sampleMap, sizeof(Instrument) - offsetof(Instrument, sampleMap)), 0);
    for (uint32_t k = 0; k < SamplesPerInstrument; ++k) ExpectSameSamples(x.samples[k], y.samples[k]);
  }
}

TEST(Corpus, EveryModuleLoadsFromFileAndMemoryIntoTheSameValidModel) {
  size_t loaded = 0;
  for (const char* directory : {"/usr/share/games/heroes/mod", "/usr/share/games/flobopuyo/sfx"}) {
    const std::vector<std::filesystem::path> files = ModulesIn(directory);
    EXPECT_FALSE(files.empty()) << "no modules in " << directory << " (scripts/setup installs them)";
    for (const std::filesystem::path& path : files) {
      SCOPED_TRACE(path.string());
      auto fromMemory = xm::LoadFromMemory(ReadAll(path));
      ASSERT_TRUE(fromMemory->loaded);
      // Checked before the file is loaded, so that the two sources cannot pass by agreeing on a
      // broken model.
      xm::ExpectSongInvariants(fromMemory->model);

      LoadedSong fromFile;
      ASSERT_TRUE(fromFile.LoadFromFile(path.string().c_str()));
      EXPECT_STREQ(fromFile.title.text, fromMemory->title.text);
      ExpectSameModel(fromFile.model, fromMemory->model);
      ++loaded;
    }
  }
  // A fixed count, so that modules missing from a directory that is not empty are noticed too.
  EXPECT_EQ(loaded, 20u) << "13 modules of heroes-sound-tracks and 7 of flobopuyo";
}

}  // namespace
