// quandrel-play: plays an XM module through the player, its device and its rendering thread,
// and shows what plays. Every entry point of the player is used here.
#include <CLI/CLI.hpp>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/player.h"
#include "player/volume_table.h"
#include "resources/version.h"
#include "tools/play/terminal.h"

namespace {

using namespace quandrel;

// Besides 0, 1 (the module cannot be played) and 2 (usage): the codes of sysexits.h, so that a
// script can tell the causes apart.
constexpr int ExitUnreadableFile = 66;  // EX_NOINPUT
constexpr int ExitNoSoundDevice = 69;   // EX_UNAVAILABLE

// Why the file cannot be read, or an empty text when it can.
std::string UnreadableReason(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return std::strerror(errno);
  std::fgetc(file);
  const int error = std::ferror(file) ? errno : 0;
  std::fclose(file);
  return error ? std::strerror(error) : "";
}

// Why there is no sound, or an empty text while there is.
std::string SoundFault() {
  char text[256];
  platform::GetWaveformFault(text, sizeof text);
  return text;
}

std::string Meter(uint32_t level, int width) {
  const int filled = static_cast<int>((static_cast<uint64_t>(level) * width + 16383) / 32767);
  return std::string(filled, '#') + std::string(width - filled, '.');
}

std::string Clock(uint32_t milliseconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%u:%02u.%u", milliseconds / 60000, milliseconds / 1000 % 60,
                milliseconds / 100 % 10);
  return text;
}

struct Status {
  std::string title;
  uint32_t order, row, left, right, elapsed;
};

Status ReadStatus() {
  const uint32_t position = GetPlayingPosition(), levels = GetPlayingLevels();
  return {GetSongTitle(), position >> 16, position & 0xFFFF, levels >> 16, levels & 0xFFFF, GetElapsedMs()};
}

}  // namespace

int Run(int argc, char** argv) {
  CLI::App app{"Plays an XM module through Quandrel's player."};
  app.allow_windows_style_options(false);  // paths start with "/" under wine
  std::string path;
  bool fromMemory = false, stopAtEnd = false, startPaused = false;
  app.add_option("module", path, "the XM module to play")->required();
  app.add_flag("--memory", fromMemory, "load the module into memory first and play it from there");
  app.add_flag("--stop-at-end", stopAtEnd, "stop after the last order position instead of looping");
  app.add_flag("--start-paused", startPaused, "start paused (space resumes)");
  app.set_version_flag("--version", "quandrel-play " QUANDREL_VERSION);
  app.footer("Exit status: 0 when played, 1 when the module cannot be played, 2 for a wrong command line, " +
             std::to_string(ExitUnreadableFile) + " when the file cannot be read, " +
             std::to_string(ExitNoSoundDevice) + " when there is no sound device.");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    return app.exit(error) == 0 ? 0 : 2;  // --help and --version end well; CLI11's own codes say less
  }

  if (const std::string reason = UnreadableReason(path); !reason.empty()) {
    std::fprintf(stderr, "quandrel-play: %s: cannot be read: %s\n", path.c_str(), reason.c_str());
    return ExitUnreadableFile;
  }
  platform::ReportWaveformFaults(false);  // this program tells of them in its own lines

  std::vector<char> bytes;
  if (fromMemory) {
    std::ifstream file(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  }
  const uint32_t flags =
      (fromMemory ? FromMemory : FromFile) | (stopAtEnd ? StopAtEnd : 0) | (startPaused ? StartPaused : 0);
  const int started =
      fromMemory ? StartPlayback(bytes.data(), bytes.size(), flags) : StartPlayback(path.c_str(), 0, flags);
  if (!started) {
    if (const std::string fault = SoundFault(); !fault.empty()) {
      std::fprintf(stderr, "quandrel-play: cannot play sound: %s\n", fault.c_str());
      return ExitNoSoundDevice;
    }
    std::fprintf(stderr, "quandrel-play: %s: cannot be played (not a playable XM module)\n", path.c_str());
    return 1;
  }

  tools::Terminal terminal;
  const bool interactive = terminal.Begin();
  uint32_t volumeLevel = MaxVolumeLevel;
  bool paused = startPaused;
  const char* const playingTitle = GetSongTitle();
  const std::string title = playingTitle;
  std::string fault;  // while the sound device is gone; the song then waits for it
  for (uint32_t tick = 0;; ++tick) {
    // A song with --stop-at-end releases itself at its end: the title then is another (empty) text.
    if (GetSongTitle() != playingTitle) break;
    if (std::string now = SoundFault(); now != fault) {
      fault = std::move(now);
      if (!interactive) {
        if (fault.empty()) {
          std::fprintf(stderr, "quandrel-play: the sound is back: playing on\n");
        } else {
          std::fprintf(stderr, "quandrel-play: sound stopped: %s; waiting for it to come back\n", fault.c_str());
        }
      }
    }
    if (interactive) {
      if (terminal.Interrupted()) break;
      bool quit = false;
      for (tools::Key key = terminal.ReadKey(); key != tools::Key::None; key = terminal.ReadKey()) {
        const uint32_t order = GetPlayingPosition() >> 16;
        switch (key) {
          case tools::Key::PauseResume:
            paused = !paused;
            paused ? PausePlayback() : ResumePlayback();
            break;
          case tools::Key::VolumeUp:
            if (volumeLevel < MaxVolumeLevel) SetVolumeLevel(++volumeLevel);
            break;
          case tools::Key::VolumeDown:
            if (volumeLevel > 0) SetVolumeLevel(--volumeLevel);
            break;
          case tools::Key::PreviousOrder:
            JumpToOrder(order > 0 ? order - 1 : 0);
            break;
          case tools::Key::NextOrder:
            JumpToOrder(order + 1);
            break;
          case tools::Key::Quit:
            quit = true;
            break;
          case tools::Key::None:
            break;
        }
      }
      if (quit) break;
      if (tick % 2 == 0) {  // ten times a second
        const Status s = ReadStatus();
        char position[96];
        std::snprintf(position, sizeof position, "order %3u  row %3u  %s  volume %2u/25%s", s.order, s.row,
                      Clock(s.elapsed).c_str(), volumeLevel, paused ? "  (paused)" : "");
        terminal.Show({"quandrel-play: " + path, "\"" + title + "\"", position, "L " + Meter(s.left, 50),
                       "R " + Meter(s.right, 50), fault.empty() ? "" : "no sound: " + fault + "; waiting for it",
                       "space pause/resume   + - volume   <- -> order   q quit"});
      }
    } else if (tick % 20 == 0) {  // no terminal: one line a second
      const Status s = ReadStatus();
      std::printf("\"%s\" order %u row %u %s levels %u/%u%s\n", title.c_str(), s.order, s.row, Clock(s.elapsed).c_str(),
                  s.left, s.right, paused ? " paused" : "");
      std::fflush(stdout);
    }
    platform::Sleep(50);
  }
  terminal.End();
  StopPlayback();
  return 0;
}

// Errors the libraries report by throwing (such as running out of memory) end in one line too.
int main(int argc, char** argv) {
  try {
    return Run(argc, argv);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s: %s\n", "quandrel-play", error.what());
    return 1;
  }
}
