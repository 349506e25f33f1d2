// Lines a recording of what a sound server played up against the bytes that were meant to play,
// frame by frame, and says where they part: silence put in (the stream ran dry), frames of the
// song left out after it or without it, frames heard twice. bench/sound-under-load records the
// monitor of a null sink and renders the reference with quandrel-render.
//
// Usage: align_playback [--seconds S] [--events] REFERENCE.raw RECORDING.raw
// Both are raw signed 16-bit stereo at 48000 Hz. The analysis starts at the recording's first
// sounding frame and covers S seconds of the recording (all of it by default). One line of
// name=value pairs:
//   start=intact              the first sounding frame is the reference's first sounding frame
//   start=missing:N           it is N frames later in the reference (N frames were not heard)
//   start=unaligned           the recording's start is nowhere near the reference's
//   gaps, gap_ms, longest_gap_ms      silences put into the song
//   skips, skip_ms            places where frames of the song were left out, and how much in all
//   repeats, repeat_ms        places where frames already heard came again
//   unaligned_ms              recording that matched nothing near where the song was
//   seconds                   the recording analysed
// With --events, first one line for each place where they part, with its time in the song.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr double FramesPerMs = 48.0;
// A place is found again by this many frames; a shorter window when a second fault follows at
// once. Searched for this far either side of where the song should be.
constexpr size_t Window = 64;
constexpr size_t ShortWindow = 8;
constexpr size_t SearchFrames = 10 * 48000;

std::vector<uint32_t> ReadFrames(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "align_playback: cannot read %s\n", path);
    std::exit(2);
  }
  const std::vector<char> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  std::vector<uint32_t> frames(bytes.size() / 4);
  if (!frames.empty()) std::memcpy(frames.data(), bytes.data(), frames.size() * 4);
  return frames;
}

size_t FirstSounding(const std::vector<uint32_t>& frames) {
  size_t i = 0;
  while (i < frames.size() && frames[i] == 0) ++i;
  return i;
}

bool Matches(const std::vector<uint32_t>& recording, size_t at, const std::vector<uint32_t>& reference, size_t k,
             size_t length) {
  if (at + length > recording.size() || k + length > reference.size()) return false;
  return std::memcmp(&recording[at], &reference[k], length * 4) == 0;
}

// Where in the reference the recording's frames from `at` are, nearest to `expected` first
// (forward on a tie): a song repeats itself, and the nearest place is the one that played.
std::optional<size_t> Find(const std::vector<uint32_t>& recording, size_t at, const std::vector<uint32_t>& reference,
                           size_t expected, size_t length) {
  for (size_t d = 0; d <= SearchFrames; ++d) {
    if (Matches(recording, at, reference, expected + d, length)) return expected + d;
    if (d > 0 && d <= expected && Matches(recording, at, reference, expected - d, length)) return expected - d;
  }
  return std::nullopt;
}

struct Tally {
  size_t count = 0, frames = 0, longest = 0;
  void Add(size_t n) {
    ++count;
    frames += n;
    longest = std::max(longest, n);
  }
};

double Ms(size_t frames) { return static_cast<double>(frames) / FramesPerMs; }

}  // namespace

int main(int argc, char** argv) {
  double seconds = 0;
  bool events = false;
  std::vector<const char*> files;
  for (int a = 1; a < argc; ++a) {
    if (std::strcmp(argv[a], "--seconds") == 0 && a + 1 < argc) {
      seconds = std::strtod(argv[++a], nullptr);
    } else if (std::strcmp(argv[a], "--events") == 0) {
      events = true;
    } else {
      files.push_back(argv[a]);
    }
  }
  if (files.size() != 2) {
    std::fprintf(stderr, "usage: align_playback [--seconds S] [--events] REFERENCE.raw RECORDING.raw\n");
    return 2;
  }
  const std::vector<uint32_t> reference = ReadFrames(files[0]), recording = ReadFrames(files[1]);

  const size_t referenceStart = FirstSounding(reference), recordingStart = FirstSounding(recording);
  size_t end = recording.size();
  if (seconds > 0) end = std::min(end, recordingStart + static_cast<size_t>(seconds * 48000));
  if (recordingStart >= end || referenceStart >= reference.size()) {
    std::printf(
        "start=silent gaps=0 gap_ms=0 longest_gap_ms=0 skips=0 skip_ms=0 repeats=0 repeat_ms=0 "
        "unaligned_ms=0 seconds=0\n");
    return 1;
  }

  std::string start = "unaligned";
  size_t i = recordingStart, j = referenceStart;
  if (const auto k = Find(recording, i, reference, referenceStart, Window)) {
    start = *k == referenceStart ? "intact" : "missing:" + std::to_string(*k - referenceStart);
    j = *k;
  }

  Tally gaps, skips, repeats;
  size_t unaligned = 0;
  while (i < end && j < reference.size()) {
    if (recording[i] == reference[j]) {
      ++i;
      ++j;
      continue;
    }
    size_t silence = 0;
    while (i + silence < end && recording[i + silence] == 0) ++silence;
    const size_t resume = i + silence;
    if (resume >= end) {  // silent to the end of what is analysed
      gaps.Add(silence);
      if (events) std::printf("at %.3f s of the recording: silence to the end\n", Ms(i - recordingStart) / 1000);
      break;
    }
    std::optional<size_t> k = Find(recording, resume, reference, j, Window);
    if (!k) k = Find(recording, resume, reference, j, ShortWindow);
    if (!k) {
      const size_t lost = std::min(Window, end - resume);
      unaligned += silence + lost;
      i = resume + lost;
      continue;
    }
    if (silence > 0) gaps.Add(silence);
    if (*k > j) skips.Add(*k - j);
    if (*k < j) repeats.Add(j - *k);
    if (events) {
      std::printf("at %.3f s of the recording: %.1f ms of silence put in, %.1f ms of the song %s\n",
                  Ms(i - recordingStart) / 1000, Ms(silence), Ms(*k > j ? *k - j : j - *k),
                  *k >= j ? "left out" : "heard again");
    }
    i = resume;
    j = *k;
  }
  const size_t analysed = std::min(i, end) - recordingStart;

  std::printf(
      "start=%s gaps=%zu gap_ms=%.1f longest_gap_ms=%.1f skips=%zu skip_ms=%.1f repeats=%zu repeat_ms=%.1f "
      "unaligned_ms=%.1f seconds=%.1f\n",
      start.c_str(), gaps.count, Ms(gaps.frames), Ms(gaps.longest), skips.count, Ms(skips.frames), repeats.count,
      Ms(repeats.frames), Ms(unaligned), static_cast<double>(analysed) / 48000);
  return 0;
}
