// The Linux program's command line: --version and --help, and one line for anything else. The
// window is never opened here (no display is set).
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "resources/version.h"

namespace {

namespace fs = std::filesystem;

TEST(CommandLine, AnswersVersionAndHelpAndRefusesTheRest) {
  const fs::path directory = fs::path(testing::TempDir()) / ("quandrel-command-line-test-" + std::to_string(getpid()));
  fs::create_directories(directory);
  auto read = [&](const char* name) {
    std::ifstream file(directory / name);
    return std::string{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  };
  const struct {
    const char* arguments;
    int status;
    std::string out, err;  // an empty `out` with status 0: the help, checked by its first line
  } cases[] = {
      {"--version", 0, "quandrel " QUANDREL_VERSION "\n", ""},
      {"--help", 0, "", ""},
      {"--display :0", 2, "", "quandrel: --display: not an option of this program (it takes --help or --version)\n"},
      {"--version extra", 2, "", "quandrel: --version: not an option of this program (it takes --help or --version)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " QUANDREL_PROGRAM " " +
                                std::string(c.arguments) + " >" + (directory / "out").string() + " 2>" +
                                (directory / "err").string() + " </dev/null";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    if (c.status == 0 && c.out.empty()) {
      EXPECT_EQ(read("out").rfind("Usage: quandrel [--help | --version]\n", 0), 0u) << read("out");
    } else {
      EXPECT_EQ(read("out"), c.out);
    }
    EXPECT_EQ(read("err"), c.err);
  }
  fs::remove_all(directory);
}

}  // namespace
