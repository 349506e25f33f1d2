// The byte sources: reads and seeks on memory and resources, and the file kind's chunk cache.
#include "player/source/source_kinds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/process.h"
#include "player/mix_buffer.h"

namespace {

using namespace quandrel;

// The term i * 7 alone repeats every 256 bytes, so all chunks of 8192 would look alike. Adding i /
// 251 shifts each chunk by 32 or 33 against the one before, and a read from the wrong chunk shows.
// Different salts give different bytes at every index.
std::vector<uint8_t> Pattern(size_t size, uint8_t salt = 0) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251 + salt) & 0xFF);
  return bytes;
}

// The range must lie within the vector; nothing here checks it.
std::vector<uint8_t> Slice(const std::vector<uint8_t>& bytes, size_t at, size_t count) {
  return {bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + count)};
}

TEST(MemorySource, ReadsAndSeeksWithinTheBlock) {
  const std::vector<uint8_t> data = Pattern(100);
  ModuleSource source;
  SetUpMemorySource(source, data.data(), 100);
  Open(source);
  // 0xEE marks bytes that a read has not touched.
  std::vector<uint8_t> out(10, 0xEE);
  Read(source, out.data(), 0);
  Read(source, out.data(), -5);
  EXPECT_EQ(source.position, 0);
  EXPECT_EQ(out, std::vector<uint8_t>(10, 0xEE)) << "reads of 0 or fewer bytes change nothing";

  Read(source, out.data(), 10);
  EXPECT_EQ(out, Slice(data, 0, 10));
  EXPECT_EQ(source.position, 10);

  Seek(source, 95, SeekMode::Absolute);
  std::fill(out.begin(), out.end(), 0xEE);
  Read(source, out.data(), 10);  // straddles the end: 5 bytes copied, the rest untouched
  EXPECT_EQ(Slice(out, 0, 5), Slice(data, 95, 5));
  EXPECT_EQ(Slice(out, 5, 5), std::vector<uint8_t>(5, 0xEE));
  EXPECT_EQ(source.position, 105) << "moves by the full request";

  std::fill(out.begin(), out.end(), 0xEE);
  Read(source, out.data(), 1);
  EXPECT_EQ(out[0], 0xEE) << "past the end nothing is copied";
  EXPECT_EQ(source.position, 105);

  // The position is 105, beyond the 100 bytes, yet a relative seek works from it: 105 - 26 = 79 is
  // within range and is taken.
  Seek(source, -26, SeekMode::Relative);  // back to 79
  Read(source, out.data(), 1);
  EXPECT_EQ(out[0], data[79]);
}

TEST(MemorySource, SeekTakesTargetsFromZeroToSizeOnly) {
  const std::vector<uint8_t> data = Pattern(50);
  ModuleSource source;
  SetUpMemorySource(source, data.data(), 50);
  Open(source);
  const struct {
    int32_t offset;
    SeekMode mode;
    int32_t expected;
  } steps[] = {
      {50, SeekMode::Absolute, 50},        {51, SeekMode::Absolute, 50}, {-1, SeekMode::Absolute, 50},
      {-50, SeekMode::Relative, 0},        {-1, SeekMode::Relative, 0},  {20, SeekMode::Relative, 20},
      {31, SeekMode::Relative, 20},        {30, SeekMode::Relative, 50}, {INT32_MIN, SeekMode::Relative, 50},
      {INT32_MAX, SeekMode::Relative, 50},
  };
  // The steps share one source, so each starts where the last one ended. A target outside 0 to 50
  // leaves the position alone: from 20, +31 would give 51 and is refused, while +30 gives 50 and
  // is taken. The two extreme offsets check that the sum cannot slip into range by overflowing.
  for (const auto& step : steps) {
    Seek(source, step.offset, step.mode);
    EXPECT_EQ(source.position, step.expected) << step.offset;
  }
}

TEST(MemorySource, PositionWrappedBelowZeroCopiesNothing) {
  const std::vector<uint8_t> data = Pattern(64);
  ModuleSource source;
  SetUpMemorySource(source, data.data(), 64);
  Open(source);
  std::vector<uint8_t> out(64);
  Seek(source, 10, SeekMode::Absolute);
  // 10 + 2147483647 does not fit in 32 bits and becomes -2147483639. The copy is limited to the 64
  // - 10 = 54 bytes left.
  Read(source, out.data(), INT32_MAX);  // copies 54; the position wraps below zero
  EXPECT_EQ(Slice(out, 0, 54), Slice(data, 10, 54));
  EXPECT_LT(source.position, 0);
  out[0] = 0xEE;
  Read(source, out.data(), 4);
  EXPECT_EQ(out[0], 0xEE);
}

std::vector<uint8_t> ResourceFixture() {
  std::ifstream file(QUANDREL_SOURCE_DIR "/tests/fixtures/raw-resource.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(ResourceSource, ReadsTheResourceAndNothingForAMissingOne) {
  const std::vector<uint8_t> expected = ResourceFixture();
  // With fewer than two bytes, the unsigned size() - 2 below would wrap round.
  ASSERT_GE(expected.size(), 2u);
  ModuleSource source;
  SetUpResourceSource(source, platform::GetOwnModule(), 501);
  Open(source);
  ASSERT_EQ(source.size, expected.size());
  std::vector<uint8_t> out(4, 0xEE);
  Seek(source, static_cast<int32_t>(expected.size() - 2), SeekMode::Absolute);
  Read(source, out.data(), 4);
  EXPECT_EQ(Slice(out, 0, 2), Slice(expected, expected.size() - 2, 2));
  EXPECT_EQ(Slice(out, 2, 2), std::vector<uint8_t>(2, 0xEE));
  Close(source);

  // The closed source is set up again, so the size of 0 also shows that nothing of the earlier
  // resource remains.
  SetUpResourceSource(source, platform::GetOwnModule(), 502);
  Open(source);
  EXPECT_EQ(source.size, 0u);
  out[0] = 0xEE;
  Read(source, out.data(), 1);
  EXPECT_EQ(out[0], 0xEE);
  Close(source);
}

// A file on disk, rewritten by the tests so that they can tell cached bytes from fresh reads.
class FileSourceTest : public testing::Test {
 protected:
  // Five whole chunks and a part of one, 41960 bytes, so that the file ends inside a chunk.
  static constexpr size_t Size = 5 * FileChunkSize + 1000;

  void SetUp() override {
    path_ = (std::filesystem::temp_directory_path() /
             ("quandrel-file-source-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".bin"))
                .string();
    original_ = Pattern(Size, 1);
    WriteFile(original_);
    SetUpFileSource(source_, path_.c_str(), cache_);
    Open(source_);
  }
  void TearDown() override {
    // Closed before the removal, since Windows may refuse to delete a file that is still open.
    Close(source_);
    std::filesystem::remove(path_);
  }

  // Returns void because ASSERT_TRUE needs it. The stream closes on return, so the bytes are
  // written out before the source opens the file.
  void WriteFile(const std::vector<uint8_t>& bytes) {
    std::ofstream file(path_, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(file.good()) << path_;
  }
  // Replaces the file's contents, so that any later file access shows the new bytes. The source's
  // handle lets others only read (Windows then refuses a writer), so it is reopened around the
  // write; the cached chunk stays as it was.
  void ChangeFile() {
    platform::CloseFile(source_.fileHandle);
    // Salt 99 against 1 makes every byte differ by 98 from the original, so a single byte tells a
    // cached read from a fresh one.
    changed_ = Pattern(Size, 99);
    WriteFile(changed_);
    source_.fileHandle = platform::OpenFileForReading(path_.c_str());
    ASSERT_NE(source_.fileHandle, platform::NoFile);
  }
  // Seeks first, so the result does not depend on the position left by earlier reads. The cached
  // chunk does carry over from call to call, and the tests build on that.
  std::vector<uint8_t> ReadAt(int32_t position, int32_t count) {
    Seek(source_, position, SeekMode::Absolute);
    std::vector<uint8_t> out(static_cast<size_t>(count), 0xEE);
    Read(source_, out.data(), count);
    return out;
  }

  std::string path_;
  std::vector<uint8_t> original_, changed_;
  uint8_t cache_[FileChunkSize];
  ModuleSource source_;
};

TEST_F(FileSourceTest, HeaderReadFillsTheFirstChunkAndLaterSmallReadsHitIt) {
  // The length of the file is not given here: the size is the largest 32-bit value, so it does not
  // limit seeks.
  EXPECT_EQ(source_.size, 0xFFFFFFFFu);
  EXPECT_FALSE(source_.hasChunk);
  EXPECT_EQ(ReadAt(0, 336), Slice(original_, 0, 336));
  ASSERT_TRUE(source_.hasChunk);
  EXPECT_EQ(source_.cacheStart, 0u);
  EXPECT_EQ(source_.fileCache, cache_) << "the cache is the one lent to the source";
  // Only 336 bytes were asked for, but the whole chunk was loaded.
  EXPECT_EQ(std::vector<uint8_t>(cache_, cache_ + FileChunkSize), Slice(original_, 0, FileChunkSize));

  ChangeFile();
  // 8000 + 192 = 8192 ends exactly at the chunk's end. Such a hit must not load the next chunk, as
  // the read after it still expects old bytes from this one.
  EXPECT_EQ(ReadAt(8000, 192), Slice(original_, 8000, 192)) << "a hit costs no file access";
  // Crossing into the next chunk: the first part from the cache, the rest from a fresh fill.
  std::vector<uint8_t> crossing = ReadAt(8100, 200);
  EXPECT_EQ(Slice(crossing, 0, 92), Slice(original_, 8100, 92));
  EXPECT_EQ(Slice(crossing, 92, 108), Slice(changed_, 8192, 108));
  EXPECT_EQ(source_.cacheStart, 8192u);
  EXPECT_EQ(source_.position, 8300);
}

TEST_F(FileSourceTest, LargeRequestReadsWholeChunksDirectlyAndCachesTheLast) {
  // 20000 bytes at 100 with no chunk holding 100: 16284 direct, then the chunk at 16384.
  std::vector<uint8_t> out = ReadAt(100, 20000);
  EXPECT_EQ(out, Slice(original_, 100, 20000));
  // The request ends at 20100, so its last 3716 bytes come from this chunk.
  EXPECT_EQ(source_.cacheStart, 16384u);
  ChangeFile();
  // Must come before the read at 8192, which misses and replaces the cached chunk.
  EXPECT_EQ(ReadAt(16384, 10), Slice(original_, 16384, 10)) << "the last chunk is cached";
  EXPECT_EQ(ReadAt(8192, 10), Slice(changed_, 8192, 10)) << "the direct part was not cached";
}

TEST_F(FileSourceTest, RequestEndingOnAChunkBoundaryStillFillsTheNextChunk) {
  // Bytes 4096 to 16384 are all read directly and nothing is left over, yet the chunk at 16384 is
  // loaded. The read after ChangeFile proves it by returning old bytes.
  EXPECT_EQ(ReadAt(4096, 2 * FileChunkSize - 4096), Slice(original_, 4096, 2 * FileChunkSize - 4096));
  EXPECT_EQ(source_.position, 2 * static_cast<int32_t>(FileChunkSize));
  EXPECT_EQ(source_.cacheStart, 2 * FileChunkSize);
  ChangeFile();
  EXPECT_EQ(ReadAt(2 * FileChunkSize, 4), Slice(original_, 2 * FileChunkSize, 4));
}

TEST_F(FileSourceTest, HitThenDirectThenFillInOneRequest) {
  // One byte is enough to cache the first chunk, so the next request can begin with a hit.
  ReadAt(0, 1);
  std::vector<uint8_t> out = ReadAt(8000, 3 * FileChunkSize);  // 192 hit, 16384 direct, 8000 from a fill
  EXPECT_EQ(out, Slice(original_, 8000, 3 * FileChunkSize));
  EXPECT_EQ(source_.cacheStart, 3 * FileChunkSize);
}

TEST_F(FileSourceTest, BytesPastTheEndOfTheFileAreZero) {
  // Starts at 41950 in the last, partly filled chunk. Unlike a memory source, which leaves the
  // rest of the buffer untouched, a file source writes zeros there.
  std::vector<uint8_t> out = ReadAt(Size - 10, 30);
  EXPECT_EQ(Slice(out, 0, 10), Slice(original_, Size - 10, 10));
  EXPECT_EQ(Slice(out, 10, 20), std::vector<uint8_t>(20, 0));
  // Starts at 81920, well past the end at 41960, so no byte of it comes from the file.
  EXPECT_EQ(ReadAt(10 * FileChunkSize, 3 * FileChunkSize), std::vector<uint8_t>(3 * FileChunkSize, 0));
  EXPECT_EQ(source_.position, 13 * static_cast<int32_t>(FileChunkSize)) << "no size limit on a file";
}

TEST(FileSource, MissingFileReadsAsZeros) {
  ModuleSource source;
  uint8_t cache[quandrel::FileChunkSize];
  SetUpFileSource(source, (std::filesystem::temp_directory_path() / "quandrel-no-such-file.bin").string().c_str(),
                  cache);
  Open(source);
  // Filled with 0xEE so that the zeros must come from Read. The request is longer than two chunks,
  // so it does not fit in the cache alone.
  std::vector<uint8_t> out(20000, 0xEE);
  Read(source, out.data(), 20000);
  EXPECT_EQ(out, std::vector<uint8_t>(20000, 0));
  Close(source);
}

}  // namespace
