// quandrel-render when its output cannot grow, in every format: the rendering fails with one line
// naming the cause and exit status 1, whatever the encoder makes of its failed writes, and the
// user's directory keeps exactly what it held (the module, the file an output would replace, no
// temporary file), whether the output is a new file beside them or replaces one with --force.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "tests/tools/render_programs.h"

namespace {

using namespace render_programs;

const char* const Formats[] = {"wav", "flac", "ogg", "opus", "mp3", "raw"};

// A file of the user's that an output with --force replaces.
std::string UsersFile() {
  std::string bytes(16384, '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 13 + i / 251);
  return bytes;
}

struct RenderDiskFull : ProgramTest {
  fs::path mounted;

  void TearDown() override {
    if (!mounted.empty()) umount2(mounted.c_str(), MNT_DETACH);
    ProgramTest::TearDown();
  }

  // The module and the user's file in `place`.
  void Furnish(const fs::path& place) const {
    fs::create_directories(place);
    WriteModule(place / "song.xm", TwoSidedModule());
    WriteAll(place / "mine", UsersFile());
  }

  // Every format into `place`, new beside the user's file and over it with --force, each failing
  // with `cause`; with `lastByteRefused` a file cannot grow to the size of the whole file.
  void ExpectEveryFormatFails(const fs::path& place, const std::string& seconds, const std::string& cause,
                              bool lastByteRefused) {
    const std::string module = ReadAll(place / "song.xm");
    for (const char* format : Formats) {
      std::optional<rlim_t> fileSizeLimit;
      if (lastByteRefused) fileSizeLimit = WholeSize(place / "song.xm", format, seconds) - 1;
      for (const bool force : {false, true}) {
        SCOPED_TRACE(std::string(format) + (force ? " over the user's file" : " beside it"));
        const fs::path target = place / (force ? "mine" : "new");
        std::vector<std::string> arguments{
            (place / "song.xm").string(), target.string(), "--format", format, "--seconds", seconds, "--loop"};
        if (force) arguments.emplace_back("--force");
        const Result result = Run(Tool(arguments), directory / "stdout", fileSizeLimit);
        EXPECT_EQ(result.status, 1) << result.errors;
        EXPECT_EQ(Problems(result.errors),
                  std::vector<std::string>{"quandrel-render: cannot write " + target.string() + ": " + cause});
        EXPECT_EQ(Names(place), (std::vector<std::string>{"mine", "song.xm"}));
        EXPECT_TRUE(ReadAll(place / "mine") == UsersFile()) << "the user's file whole";
        EXPECT_TRUE(ReadAll(place / "song.xm") == module) << "the module untouched";
        // Each case from the same start, whatever the one before left.
        for (const std::string& name : Names(place)) {
          if (name != "mine" && name != "song.xm") fs::remove(place / name);
        }
        WriteAll(place / "mine", UsersFile());
        WriteAll(place / "song.xm", module);
      }
    }
  }

  // The size of the whole file the format gives, rendered where there is room.
  uint64_t WholeSize(const fs::path& module, const std::string& format, const std::string& seconds) {
    const fs::path whole = directory / ("whole." + format);
    const Result result =
        Run(Tool({module.string(), whole.string(), "--format", format, "--seconds", seconds, "--loop"}),
            directory / "stdout");
    EXPECT_EQ(result.status, 0) << result.errors;
    const uint64_t size = fs::file_size(whole);
    fs::remove(whole);
    return size;
  }
};

// A small tmpfs of the test's own (root only, as CI runs): a real ENOSPC, met in the middle of
// the rendering, a minute being far more than 64 KB in every format.
TEST_F(RenderDiskFull, AFullFileSystemFailsEveryFormatAndKeepsTheUsersFiles) {
  mounted = directory / "small";
  fs::create_directories(mounted);
  if (geteuid() != 0 || mount("tmpfs", mounted.c_str(), "tmpfs", 0, "size=64k") != 0) {
    mounted.clear();
    GTEST_SKIP() << "a full file system needs a tmpfs of the test's own, which only root mounts";
  }
  Furnish(mounted);
  ExpectEveryFormatFails(mounted, "60", "disk full", false);
}

// For any user: a file size limit one byte short of the whole file, so that what fails is the
// last write, made as the encoder finishes the file, which libsndfile's encoders do not report.
TEST_F(RenderDiskFull, TheLastByteRefusedFailsEveryFormatAndKeepsTheUsersFiles) {
  Furnish(directory / "user");
  ExpectEveryFormatFails(directory / "user", "10", "file too large", true);
}

}  // namespace
