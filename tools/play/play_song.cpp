#include "tools/play/play_song.h"

#include <cstdio>
#include <optional>
#include <vector>

#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/player.h"

namespace quandrel::tools {

namespace {

constexpr uint32_t PollMilliseconds = 50;
constexpr uint32_t PollsPerRedraw = 2;  // ten times a second
constexpr uint32_t PollsPerLine = 20;   // once a second without a terminal
constexpr size_t MaxTypedDigits = 3;    // order positions run up to 255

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
  uint32_t order, row, left, right, elapsed;
};

Status ReadStatus() {
  const uint32_t position = GetPlayingPosition(), levels = GetPlayingLevels();
  return {position >> 16, position & 0xFFFF, levels >> 16, levels & 0xFFFF, GetElapsedMs()};
}

// What the keys change while the song plays.
struct SongControls {
  std::string typed;  // digits of an order position to go to
  std::string hint;   // the answer to the last key, when it needs one
  // The order position asked for last, and the poll when. The position shown reaches it only
  // after the row under way and the buffered blocks, so arrows pressed meanwhile count from it.
  uint32_t jumpTarget = 0;
  uint32_t jumpPoll = 0;
  bool jumped = false;
};

constexpr uint32_t JumpSettlePolls = 20;

void Jump(SongControls& controls, uint32_t order, uint32_t poll) {
  JumpToOrder(order);
  controls.jumpTarget = order;
  controls.jumpPoll = poll;
  controls.jumped = true;
}

// Where the arrows count from.
uint32_t CurrentOrder(const SongControls& controls, uint32_t poll) {
  const uint32_t playing = GetPlayingPosition() >> 16;
  if (controls.jumped && playing != controls.jumpTarget && poll - controls.jumpPoll < JumpSettlePolls) {
    return controls.jumpTarget;
  }
  return playing;
}

// How the key ends the song, or nothing when the song plays on.
std::optional<SongOutcome> HandleKey(const KeyPress& press, const SongFacts& facts, PlaySettings& settings,
                                     SongControls& controls, uint32_t poll) {
  const uint32_t order = CurrentOrder(controls, poll);
  controls.hint.clear();
  switch (press.key) {
    case Key::PauseResume:
      settings.paused = !settings.paused;
      settings.paused ? PausePlayback() : ResumePlayback();
      break;
    case Key::VolumeUp:
      if (settings.volumeLevel < MaxVolumeLevel) SetVolumeLevel(++settings.volumeLevel);
      break;
    case Key::VolumeDown:
      if (settings.volumeLevel > 0) SetVolumeLevel(--settings.volumeLevel);
      break;
    case Key::PreviousOrder:
      Jump(controls, order > 0 ? order - 1 : 0, poll);
      break;
    case Key::NextOrder:
      Jump(controls, order + 1 < facts.orders ? order + 1 : 0, poll);  // past the last one: the first
      break;
    case Key::FirstOrder:
      Jump(controls, 0, poll);
      break;
    case Key::Digit:
      if (controls.typed.size() < MaxTypedDigits) controls.typed += static_cast<char>('0' + press.digit);
      break;
    case Key::Backspace:
      if (!controls.typed.empty()) controls.typed.pop_back();
      break;
    case Key::Enter:
      if (!controls.typed.empty()) {
        const uint32_t wanted = static_cast<uint32_t>(std::stoul(controls.typed));
        if (wanted < facts.orders) {
          Jump(controls, wanted, poll);
        } else {
          controls.hint =
              "there is no order position " + controls.typed + " (0 to " + std::to_string(facts.orders - 1) + ")";
        }
      }
      controls.typed.clear();
      break;
    case Key::Cancel:
      controls.typed.clear();
      break;
    case Key::NextSong:
      return SongOutcome::NextSong;
    case Key::PreviousSong:
      return SongOutcome::PreviousSong;
    case Key::Quit:
      return SongOutcome::Quit;
    case Key::None:
      break;
  }
  return std::nullopt;
}

std::vector<std::string> Screen(const SongFacts& facts, const SongPlace& place, const PlaySettings& settings,
                                const SongControls& controls, const std::string& fault) {
  const Status s = ReadStatus();
  char position[128];
  std::snprintf(position, sizeof position, "order %3u of %u  row %3u  %s  volume %2u/25%s", s.order, facts.orders,
                s.row, Clock(s.elapsed).c_str(), settings.volumeLevel, settings.paused ? "  (paused)" : "");
  std::string notice;
  if (!fault.empty()) {
    notice = "no sound: " + fault + "; waiting for it";
  } else if (!controls.typed.empty()) {
    notice = "go to order position " + controls.typed + "_ (Enter goes, Escape forgets)";
  } else if (!controls.hint.empty()) {
    notice = controls.hint;
  } else if (!place.problem.empty()) {
    notice = "skipped: " + place.problem;
  }
  return {
      "quandrel-play: song " + std::to_string(place.number) + " of " + std::to_string(place.count) + ": " + facts.name,
      facts.counts,
      facts.length,
      position,
      "L " + Meter(s.left, 50),
      "R " + Meter(s.right, 50),
      notice,
      "space pause/resume   + - volume   n p next/previous song   q quit",
      "<- -> previous/next order   Home first order   digits and Enter that order"};
}

void PrintStatusLine(const SongFacts& facts, const PlaySettings& settings) {
  const Status s = ReadStatus();
  std::printf("\"%s\" order %u row %u %s levels %u/%u%s\n", facts.title.c_str(), s.order, s.row,
              Clock(s.elapsed).c_str(), s.left, s.right, settings.paused ? " paused" : "");
  std::fflush(stdout);
}

}  // namespace

std::string SoundFault() {
  char text[256];
  platform::GetWaveformFault(text, sizeof text);
  return text;
}

SongOutcome PlaySong(const SongFacts& facts, const SongPlace& place, const char* idleTitle, PlaySettings& settings,
                     Terminal& terminal) {
  SongControls controls;
  std::string fault;  // while the sound device is gone; the song then waits for it
  for (uint32_t poll = 0;; ++poll) {
    if (Terminal::InterruptStatus()) return SongOutcome::Interrupted;
    if (GetSongTitle() == idleTitle) return SongOutcome::Ended;
    if (std::string now = SoundFault(); now != fault) {
      fault = std::move(now);
      if (!terminal.active()) {
        if (fault.empty()) {
          std::fprintf(stderr, "quandrel-play: the sound is back: playing on\n");
        } else {
          std::fprintf(stderr, "quandrel-play: sound stopped: %s; waiting for it to come back\n", fault.c_str());
        }
      }
    }
    if (terminal.active()) {
      for (KeyPress press = terminal.ReadKey(); press.key != Key::None; press = terminal.ReadKey()) {
        if (const auto outcome = HandleKey(press, facts, settings, controls, poll)) return *outcome;
      }
      if (poll % PollsPerRedraw == 0) terminal.Show(Screen(facts, place, settings, controls, fault));
    } else if (poll % PollsPerLine == 0) {
      PrintStatusLine(facts, settings);
    }
    platform::Sleep(PollMilliseconds);
  }
}

}  // namespace quandrel::tools
