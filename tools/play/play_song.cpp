#include "tools/play/play_song.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/thread.h"
#include "platform/waveform.h"
#include "player/player.h"
#include "tools/common/song_description.h"
#include "tools/common/stop_signal.h"

namespace quandrel::tools {

namespace {

constexpr uint32_t PollMilliseconds = 50;
constexpr uint32_t PollsPerRedraw = 2;  // ten times a second
constexpr uint32_t PollsPerLine = 20;   // once a second without a terminal
constexpr size_t MaxTypedDigits = 3;    // order positions run up to 255
constexpr int MeterPrefix = 2;          // "L "

std::string Meter(uint32_t level, int width) {
  const int filled =
      static_cast<int>((static_cast<uint64_t>(std::min<uint32_t>(level, 32767)) * width + 16383) / 32767);
  return std::string(filled, '#') + std::string(width - filled, '.');
}

// As the facts tell lengths: rounded to the tenth.
std::string Clock(uint32_t milliseconds) {
  return FramesClock(int64_t{milliseconds} * (platform::OutputFrameRate / 1000), platform::OutputFrameRate);
}

// "1:02.3 / 3:06.7", or the time alone when the song's play time is not known.
std::string PlayTime(uint32_t elapsed, const SongFacts& facts) {
  return facts.playMs ? Clock(elapsed) + " / " + Clock(*facts.playMs) : Clock(elapsed);
}

struct Status {
  uint32_t order, row, left, right, elapsed, speed, bpm, sounding;
};

Status ReadStatus() {
  const uint32_t position = GetPlayingPosition(), levels = GetPlayingLevels(), tempo = GetPlayingTempo();
  return {position >> 16,     position & 0xFFFF, levels >> 16,   levels & 0xFFFF,
          GetPlayingTimeMs(), tempo >> 16,       tempo & 0xFFFF, GetSoundingChannels()};
}

// What the keys change while the song plays.
struct SongControls {
  std::string typed;  // digits of an order position to go to
  std::string hint;   // the answer to the last key, when it needs one
  // The order position asked for last, and the poll when (or when the song was resumed after it).
  // The position shown reaches it only after the row under way and the buffered blocks, so
  // arrows pressed meanwhile count from it; while paused the song does not move at all.
  uint32_t jumpTarget = 0;
  uint32_t jumpPoll = 0;
  bool jumped = false;
  bool jumpWaits = false;  // asked for while paused: taken once the song is resumed
};

constexpr uint32_t JumpSettlePolls = 20;

void Jump(SongControls& controls, uint32_t order, uint32_t poll, bool paused) {
  JumpToOrder(order);
  controls.jumpTarget = order;
  controls.jumpPoll = poll;
  controls.jumped = true;
  controls.jumpWaits = paused;
}

// Where the arrows count from.
uint32_t CurrentOrder(const SongControls& controls, uint32_t poll) {
  if (controls.jumpWaits) return controls.jumpTarget;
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
      if (!settings.paused && controls.jumpWaits) {
        controls.jumpWaits = false;
        controls.jumpPoll = poll;  // the jump starts to take from now
      }
      break;
    case Key::VolumeUp:
      if (settings.volumeLevel < MaxVolumeLevel) SetVolumeLevel(++settings.volumeLevel);
      break;
    case Key::VolumeDown:
      if (settings.volumeLevel > 0) SetVolumeLevel(--settings.volumeLevel);
      break;
    case Key::PreviousOrder:
      Jump(controls, order > 0 ? order - 1 : 0, poll, settings.paused);
      break;
    case Key::NextOrder:
      Jump(controls, order + 1 < facts.orders ? order + 1 : 0, poll, settings.paused);  // past the last: the first
      break;
    case Key::FirstOrder:
      Jump(controls, 0, poll, settings.paused);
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
          Jump(controls, wanted, poll, settings.paused);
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
                                const SongControls& controls, const std::string& fault, int columns) {
  const Status s = ReadStatus();
  // The pause first, so that no width hides it.
  char position[160];
  std::snprintf(position, sizeof position, "%-7s  order %3u of %u  row %3u  %s  volume %2u/25",
                settings.paused ? "PAUSED" : "playing", s.order, facts.orders, s.row,
                PlayTime(s.elapsed, facts).c_str(), settings.volumeLevel);
  char tempo[96];
  std::snprintf(tempo, sizeof tempo, "speed %2u  BPM %3u  channels sounding %2u of %u", s.speed, s.bpm, s.sounding,
                facts.channels);
  std::string notice;
  if (!fault.empty()) {
    notice = "no sound: " + fault + "; waiting for it";
  } else if (!controls.typed.empty()) {
    notice = "go to order position " + controls.typed + "_ (Enter goes, Escape forgets)";
  } else if (!controls.hint.empty()) {
    notice = controls.hint;
  } else if (controls.jumpWaits) {
    notice = "order " + std::to_string(controls.jumpTarget) + " of " + std::to_string(facts.orders) +
             " (paused; goes there when resumed)";
  } else if (!place.problem.empty()) {
    notice = "skipped: " + place.problem;
  }
  // The meters fill the line but its last column, so that drawing them never scrolls.
  const int meterWidth = std::max(columns - MeterPrefix - 1, 1);
  return {
      "quandrel-play: song " + std::to_string(place.number) + " of " + std::to_string(place.count) + ": " + facts.name,
      facts.counts,
      facts.length,
      position,
      tempo,
      "L " + Meter(s.left, meterWidth),
      "R " + Meter(s.right, meterWidth),
      notice,
      "space pause/resume   + - volume   n p next/previous song   q quit",
      "<- -> previous/next order   Home first order   digits and Enter that order"};
}

void PrintStatusLine(const SongFacts& facts, const PlaySettings& settings) {
  const Status s = ReadStatus();
  std::printf("\"%s\" order %u row %u %s speed %u BPM %u channels sounding %u of %u levels %u/%u%s\n",
              facts.title.c_str(), s.order, s.row, PlayTime(s.elapsed, facts).c_str(), s.speed, s.bpm, s.sounding,
              facts.channels, s.left, s.right, settings.paused ? " paused" : "");
  std::fflush(stdout);
}

// How a stop signal ended the song, in words.
std::string StopCause() {
  const int status = StopExitStatus();
#ifdef _WIN32
  return status == 130 ? "stopped by Ctrl-C" : "stopped by Ctrl-Break or a closing console";
#else
  const int signal = status - 128;
  if (signal == SIGINT) return "stopped by Ctrl-C (SIGINT)";
  if (const char* name = sigabbrev_np(signal)) return std::string("stopped by SIG") + name;
  return "stopped by signal " + std::to_string(signal);
#endif
}

std::string HowItEnded(SongOutcome outcome) {
  switch (outcome) {
    case SongOutcome::Ended:
      return "to its end";
    case SongOutcome::NextSong:
      return "skipped (n)";
    case SongOutcome::PreviousSong:
      return "back to the song before (p)";
    case SongOutcome::Quit:
      return "quit (q)";
    case SongOutcome::Stopped:
      return StopCause();
  }
  return {};
}

}  // namespace

std::string SoundFault() {
  char text[256];
  platform::GetWaveformFault(text, sizeof text);
  return text;
}

SongResult PlaySong(const SongFacts& facts, const SongPlace& place, const char* idleTitle, PlaySettings& settings,
                    Terminal& terminal) {
  SongControls controls;
  std::string fault;     // while the sound device is gone; the song then waits for it
  uint32_t elapsed = 0;  // the last play time seen: the player clears its own at the song's end
  const auto result = [&](SongOutcome outcome) { return SongResult{outcome, elapsed}; };
  for (uint32_t poll = 0;; ++poll) {
    if (StopRequested()) return result(SongOutcome::Stopped);
    // Played to its end: the whole pass, unless the keys moved it (the time the player tells of
    // the last block is gone by now).
    if (GetSongTitle() == idleTitle) {
      return SongResult{SongOutcome::Ended, controls.jumped ? elapsed : facts.playMs.value_or(elapsed)};
    }
    elapsed = std::max(elapsed, GetPlayingTimeMs());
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
        if (const auto outcome = HandleKey(press, facts, settings, controls, poll)) return result(*outcome);
      }
      if (poll % PollsPerRedraw == 0)
        terminal.Show(Screen(facts, place, settings, controls, fault, terminal.Columns()));
    } else if (poll % PollsPerLine == 0) {
      PrintStatusLine(facts, settings);
    }
    platform::Sleep(PollMilliseconds);
  }
}

std::string PlayedLine(const SongFacts& facts, const SongResult& result) {
  std::string line = facts.name + ": " + facts.counts + "; played " + Clock(result.playedMs);
  if (facts.playMs) line += " of " + Clock(*facts.playMs);
  return line + ", " + HowItEnded(result.outcome);
}

}  // namespace quandrel::tools
