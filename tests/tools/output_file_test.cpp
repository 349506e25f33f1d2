// What OutputFile leaves at a target of every kind, after a rendering that completes and after
// one that fails: the bytes and the kind of what is there, and no temporary file beside it.
#include "tools/render/output_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <csignal>
#endif

namespace {

namespace fs = std::filesystem;
using quandrel::tools::OutputFile;
using quandrel::tools::OutputOptions;

const std::string OldBytes = "the old file, which must survive";

std::vector<uint8_t> NewBytes() {
  std::vector<uint8_t> bytes(300000);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
  return bytes;
}

std::string ReadAll(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

void WriteAll(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

std::string AsText(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

// The names in a directory, sorted: a leftover temporary file shows here.
std::vector<std::string> Names(const fs::path& directory) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(directory)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::file_type KindOf(const fs::path& path) { return fs::symlink_status(path).type(); }

// A name that is taken first (by what the test plants there), then random ones.
std::string PlantedThenRandom(const std::string& target, unsigned attempt) {
  return attempt == 0 ? std::string("planted") : quandrel::tools::RandomTemporaryName(target, attempt);
}

struct OutputTest : testing::Test {
  fs::path directory;
  std::vector<fs::path> mounts;
  std::thread reader;
  std::string readBytes;
  std::string fifo;  // the one ReadFifo reads

  void SetUp() override {
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    directory = fs::path(testing::TempDir()) / (std::string("quandrel-output-") + test->name());
#ifndef _WIN32
    directory += "-" + std::to_string(getpid());
    std::signal(SIGPIPE, SIG_IGN);  // a reader that leaves is told as EPIPE
#endif
    fs::remove_all(directory);
    fs::create_directories(directory);
  }
  void TearDown() override {
#ifndef _WIN32
    // A reader still waiting for a writer (the output never opened its FIFO) is let go.
    if (reader.joinable()) {
      const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) close(writer);
    }
#endif
    if (reader.joinable()) reader.join();
#ifndef _WIN32
    for (const fs::path& mount : mounts) umount2(mount.c_str(), MNT_DETACH);
#endif
    std::error_code ignored;
    fs::permissions(directory, fs::perms::all, ignored);
    fs::remove_all(directory, ignored);
  }

  // Opens the target and writes the new bytes in blocks, as a rendering does.
  bool OpenAndWrite(OutputFile& output, const fs::path& target, OutputOptions options = {}) {
    if (!output.Open(target.string(), options)) return false;
    const std::vector<uint8_t> bytes = NewBytes();
    for (size_t at = 0; at < bytes.size(); at += 4096) {
      if (!output.Write(bytes.data() + at, std::min<size_t>(4096, bytes.size() - at))) return false;
    }
    return true;
  }

#ifndef _WIN32
  // A small tmpfs of the test's own (root only; skipped elsewhere).
  bool Mount(const fs::path& at, const char* options) {
    fs::create_directories(at);
    if (mount("tmpfs", at.c_str(), "tmpfs", 0, options) != 0) return false;
    mounts.push_back(at);
    return true;
  }

  void ReadFifo(const fs::path& path, size_t most) {
    fifo = path.string();
    reader = std::thread([this, most] {
      const int descriptor = open(fifo.c_str(), O_RDONLY);
      char chunk[8192];
      for (ssize_t n; readBytes.size() < most && (n = read(descriptor, chunk, sizeof chunk)) > 0;) {
        readBytes.append(chunk, static_cast<size_t>(n));
      }
      close(descriptor);
    });
  }
#endif
};

TEST_F(OutputTest, ANewFileAppearsWholeAtCommitOnly) {
  const fs::path target = directory / "out.raw";
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, target)) << output.Error();
  EXPECT_FALSE(output.IsStream());
  EXPECT_FALSE(fs::exists(target)) << "not under its name before the commit";
  ASSERT_EQ(Names(directory).size(), 1u);
  EXPECT_NE(Names(directory)[0].find("out.raw.partial-"), std::string::npos) << "beside the target";
  ASSERT_TRUE(output.Commit()) << output.Error();
  EXPECT_EQ(KindOf(target), fs::file_type::regular);
  EXPECT_EQ(ReadAll(target), AsText(NewBytes()));
  EXPECT_EQ(Names(directory), std::vector<std::string>{"out.raw"});
}

TEST_F(OutputTest, AFailedRenderingLeavesNothingNewAndTheOldFileWhole) {
  const fs::path fresh = directory / "new.raw", existing = directory / "old.raw";
  WriteAll(existing, OldBytes);
  for (const fs::path& target : {fresh, existing}) {
    SCOPED_TRACE(target.filename().string());
    OutputOptions force;
    force.replaceExisting = true;
    OutputFile output;
    ASSERT_TRUE(OpenAndWrite(output, target, force)) << output.Error();
    output.Abandon();
  }
  EXPECT_FALSE(fs::exists(fresh));
  EXPECT_EQ(ReadAll(existing), OldBytes);
  EXPECT_EQ(Names(directory), std::vector<std::string>{"old.raw"});

  {  // the destructor abandons as well
    OutputOptions force;
    force.replaceExisting = true;
    OutputFile output;
    ASSERT_TRUE(OpenAndWrite(output, existing, force));
  }
  EXPECT_EQ(ReadAll(existing), OldBytes);
  EXPECT_EQ(Names(directory), std::vector<std::string>{"old.raw"});
}

TEST_F(OutputTest, AnExistingFileIsReplacedOnlyWhenAllowed) {
  const fs::path target = directory / "old.raw";
  WriteAll(target, OldBytes);
  OutputFile refused;
  EXPECT_FALSE(refused.Open(target.string(), {}));
  EXPECT_EQ(refused.Error(), target.string() + " exists; add --force to replace it");
  EXPECT_EQ(ReadAll(target), OldBytes);

  OutputOptions force;
  force.replaceExisting = true;
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, target, force)) << output.Error();
  EXPECT_EQ(ReadAll(target), OldBytes) << "the old file whole until the commit";
  ASSERT_TRUE(output.Commit()) << output.Error();
  EXPECT_EQ(ReadAll(target), AsText(NewBytes()));
  EXPECT_EQ(Names(directory), std::vector<std::string>{"old.raw"});
}

TEST_F(OutputTest, ADirectoryIsNeverReplaced) {
  const fs::path empty = directory / "empty", full = directory / "full";
  fs::create_directories(empty);
  fs::create_directories(full);
  WriteAll(full / "inside", OldBytes);
  for (const fs::path& target : {empty, full}) {
    SCOPED_TRACE(target.filename().string());
    OutputOptions force;
    force.replaceExisting = true;
    OutputFile output;
    EXPECT_FALSE(output.Open(target.string(), force));
    EXPECT_EQ(output.Error(), "cannot write " + target.string() + ": it is a directory");
    EXPECT_EQ(KindOf(target), fs::file_type::directory);
  }
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"empty", "full"}));
  EXPECT_TRUE(fs::is_empty(empty));
  EXPECT_EQ(ReadAll(full / "inside"), OldBytes);
}

TEST_F(OutputTest, AMissingDirectoryIsNamed) {
  const fs::path target = directory / "none" / "out.raw";
  OutputFile output;
  EXPECT_FALSE(output.Open(target.string(), {}));
  EXPECT_EQ(output.Error(), "cannot write " + target.string() + ": no such directory");
  EXPECT_TRUE(Names(directory).empty());
}

TEST_F(OutputTest, ATakenTemporaryNameIsPassedOverAndKept) {
  WriteAll(directory / "planted", OldBytes);
  OutputOptions options;
  options.temporaryName = PlantedThenRandom;
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, directory / "out.raw", options)) << output.Error();
  ASSERT_TRUE(output.Commit()) << output.Error();
  EXPECT_EQ(ReadAll(directory / "planted"), OldBytes);
  EXPECT_EQ(ReadAll(directory / "out.raw"), AsText(NewBytes()));
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"out.raw", "planted"}));
}

#ifndef _WIN32
TEST_F(OutputTest, NothingIsWrittenThroughALinkPlantedAtATemporaryName) {
  WriteAll(directory / "victim", OldBytes);
  for (const char* pointsTo : {"victim", "missing-victim"}) {
    SCOPED_TRACE(pointsTo);
    fs::remove(directory / "planted");
    fs::create_symlink(pointsTo, directory / "planted");
    OutputOptions options;
    options.temporaryName = PlantedThenRandom;
    options.replaceExisting = true;
    OutputFile output;
    ASSERT_TRUE(OpenAndWrite(output, directory / "out.raw", options)) << output.Error();
    ASSERT_TRUE(output.Commit()) << output.Error();
    EXPECT_EQ(KindOf(directory / "planted"), fs::file_type::symlink);
    EXPECT_EQ(fs::read_symlink(directory / "planted"), pointsTo);
  }
  EXPECT_EQ(ReadAll(directory / "victim"), OldBytes);
  EXPECT_FALSE(fs::exists(directory / "missing-victim"));
  EXPECT_EQ(ReadAll(directory / "out.raw"), AsText(NewBytes()));
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"out.raw", "planted", "victim"}));
}

TEST_F(OutputTest, ALinkIsFollowedToItsFile) {
  fs::create_directories(directory / "elsewhere");
  WriteAll(directory / "elsewhere" / "song.raw", OldBytes);
  fs::create_symlink("elsewhere/song.raw", directory / "link.raw");
  fs::create_symlink("elsewhere/new.raw", directory / "dangling.raw");

  OutputFile refused;
  EXPECT_FALSE(refused.Open((directory / "link.raw").string(), {})) << "the file it names exists";

  OutputOptions force;
  force.replaceExisting = true;
  for (const char* link : {"link.raw", "dangling.raw"}) {
    SCOPED_TRACE(link);
    OutputFile output;
    ASSERT_TRUE(OpenAndWrite(output, directory / link, force)) << output.Error();
    ASSERT_TRUE(output.Commit()) << output.Error();
    EXPECT_EQ(KindOf(directory / link), fs::file_type::symlink);
  }
  EXPECT_EQ(ReadAll(directory / "elsewhere" / "song.raw"), AsText(NewBytes()));
  EXPECT_EQ(ReadAll(directory / "elsewhere" / "new.raw"), AsText(NewBytes()));
  EXPECT_EQ(Names(directory / "elsewhere"), (std::vector<std::string>{"new.raw", "song.raw"}));
  EXPECT_EQ(Names(directory), (std::vector<std::string>{"dangling.raw", "elsewhere", "link.raw"}));
}

TEST_F(OutputTest, AFifoIsWrittenDirectlyAndStays) {
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ReadFifo(fifo, SIZE_MAX);
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, fifo)) << output.Error();
  EXPECT_TRUE(output.IsStream());
  EXPECT_FALSE(output.Seek(0));
  ASSERT_TRUE(output.Commit()) << output.Error();
  reader.join();
  EXPECT_EQ(readBytes, AsText(NewBytes()));
  EXPECT_EQ(KindOf(fifo), fs::file_type::fifo);
  EXPECT_EQ(Names(directory), std::vector<std::string>{"fifo"});
}

TEST_F(OutputTest, AFifoWhoseReaderLeavesEndsTheWritingAndStays) {
  const fs::path fifo = directory / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  ReadFifo(fifo, 100);
  OutputFile output;
  EXPECT_FALSE(OpenAndWrite(output, fifo));
  EXPECT_TRUE(output.ReaderGone()) << output.Error();
  output.Abandon();
  EXPECT_EQ(KindOf(fifo), fs::file_type::fifo);
  EXPECT_EQ(Names(directory), std::vector<std::string>{"fifo"});
}

TEST_F(OutputTest, ADeviceNodeIsWrittenDirectlyAndStays) {
  // The test's own node for the null device in its own directory, never a system path.
  const fs::path node = directory / "null-device";
  if (mknod(node.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0) GTEST_SKIP() << "mknod needs root";
  const int probe = open(node.c_str(), O_WRONLY);
  if (probe < 0) GTEST_SKIP() << "the test directory's file system allows no device nodes";
  close(probe);
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, node)) << output.Error();
  EXPECT_TRUE(output.IsStream());
  ASSERT_TRUE(output.Commit()) << output.Error();
  struct stat status {};
  ASSERT_EQ(lstat(node.c_str(), &status), 0);
  EXPECT_TRUE(S_ISCHR(status.st_mode));
  EXPECT_EQ(status.st_rdev, makedev(1, 3));
  EXPECT_EQ(Names(directory), std::vector<std::string>{"null-device"});
}

TEST_F(OutputTest, ABlockDeviceIsNotWrittenWithoutForce) {
  const fs::path node = directory / "block-device";
  if (mknod(node.c_str(), S_IFBLK | 0600, makedev(7, 250)) != 0) GTEST_SKIP() << "mknod needs root";
  OutputFile output;
  EXPECT_FALSE(output.Open(node.string(), {}));
  EXPECT_EQ(output.Error(), node.string() + " is a block device; add --force to write over it");
  struct stat status {};
  ASSERT_EQ(lstat(node.c_str(), &status), 0);
  EXPECT_TRUE(S_ISBLK(status.st_mode));
  EXPECT_EQ(Names(directory), std::vector<std::string>{"block-device"});
}

TEST_F(OutputTest, AReadOnlyDirectoryGetsNothing) {
  const fs::path readOnly = directory / "read-only";
  std::string cause;
  if (geteuid() == 0) {
    // Root writes into any directory whatever its mode: a read-only file system stops it.
    if (!Mount(readOnly, "ro,size=64k")) GTEST_SKIP() << "cannot mount a read-only tmpfs here";
    cause = "read-only file system";
  } else {
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_read | fs::perms::owner_exec);
    cause = "permission denied";
  }
  OutputFile output;
  EXPECT_FALSE(output.Open((readOnly / "out.raw").string(), {}));
  EXPECT_EQ(output.Error(), "cannot write " + (readOnly / "out.raw").string() + ": " + cause);
  EXPECT_TRUE(Names(readOnly).empty());
}

TEST_F(OutputTest, AFullFileSystemKeepsTheOldFileAndLosesTheTemporaryOne) {
  const fs::path small = directory / "small";
  if (geteuid() != 0 || !Mount(small, "size=64k")) GTEST_SKIP() << "a full file system needs a tmpfs (root)";
  WriteAll(small / "old.raw", OldBytes);
  OutputOptions force;
  force.replaceExisting = true;
  OutputFile output;
  EXPECT_FALSE(OpenAndWrite(output, small / "old.raw", force)) << "300 KB do not fit in 64 KB";
  EXPECT_EQ(output.Error(), "cannot write " + (small / "old.raw").string() + ": disk full");
  output.Abandon();
  EXPECT_EQ(ReadAll(small / "old.raw"), OldBytes);
  EXPECT_EQ(Names(small), std::vector<std::string>{"old.raw"});
}

TEST_F(OutputTest, AReplacementKeepsThePermissionsOfTheFileItReplaces) {
  const fs::path target = directory / "shared.raw";
  WriteAll(target, OldBytes);
  fs::permissions(target,
                  fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
  OutputOptions force;
  force.replaceExisting = true;
  OutputFile output;
  ASSERT_TRUE(OpenAndWrite(output, target, force));
  ASSERT_TRUE(output.Commit());
  EXPECT_EQ(fs::status(target).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::group_write);
}
#endif

}  // namespace
