#include "platform/linux/audio_fault.h"

#include <array>

namespace platform::linux_impl {

namespace {

struct Phrase {
  std::string_view sdlText;  // a part of SDL's message (or of the system error it quotes)
  std::string_view words;
  bool aboutTheServer;
};

// First match wins: a server that does not answer, the system errors that ALSA's open quotes,
// then SDL's own messages.
constexpr std::array<Phrase, 7> phrases = {{
    {"PulseAudio", "no sound server is running", true},
    {"No such file or directory", "no sound card was found", false},
    {"No such device", "no sound card was found", false},
    {"Device or resource busy", "the sound card is in use by another program", false},
    {"Permission denied", "this user may not use the sound card", false},
    {"No available audio device", "no sound output is available", false},
    {"not available", "the sound output that SDL_AUDIODRIVER names is not available", false},
}};

}  // namespace

bool IsSoundServerDriver(std::string_view driver) {
  for (std::string_view server : {"pulseaudio", "pipewire", "jack", "sndio", "esd", "arts", "nas"}) {
    if (driver == server) return true;
  }
  return false;
}

std::string DescribeOpenFailure(std::string_view error, bool serverSkipped) {
  std::string words = "the sound output cannot be opened (" + std::string(error) + ")";
  bool aboutTheServer = false;
  for (const Phrase& phrase : phrases) {
    if (error.find(phrase.sdlText) != std::string_view::npos) {
      words = phrase.words;
      aboutTheServer = phrase.aboutTheServer;
      break;
    }
  }
  return serverSkipped && !aboutTheServer ? "no sound server is running and " + words : words;
}

std::string DescribeLostOutput(std::string_view driver) {
  return IsSoundServerDriver(driver) ? "the sound server went away" : "the sound device went away";
}

}  // namespace platform::linux_impl
