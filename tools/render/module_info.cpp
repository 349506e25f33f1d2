/*
 * Reads each input's bytes, opens them as a song, asks it for its facts and length, and closes it
 * before printing the report. Facts go to standard output and failures to standard error, so a
 * redirected report holds no error text. A module that fails does not stop the ones after it; it
 * only turns the exit status to 1.
 */
#include "tools/render/module_info.h"

#include <cstdint>
#include <cstdio>

#include "include/quandrel/quandrel.h"
#include "tools/common/module_input.h"
#include "tools/common/song_description.h"
#include "tools/render/render_length.h"

namespace quandrel::tools {

namespace {

bool PrintOne(const std::string& input, uint32_t rate) {
  const std::string name = InputName(input);
  std::vector<uint8_t> bytes;
  std::string error;
  if (!ReadModule(input, bytes, error)) {
    // This error already starts with the input's name. The library's text below comes from a bare
    // code, so the name is put before it there.
    std::fprintf(stderr, "quandrel-render: %s\n", error.c_str());
    return false;
  }
  int failure = QUANDREL_OK;
  quandrel_song* song = quandrel_open_memory(bytes.data(), bytes.size(), rate, &failure);
  if (!song) {
    std::fprintf(stderr, "quandrel-render: %s: %s\n", name.c_str(), quandrel_error_text(failure));
    return false;
  }
  quandrel_info info{};
  quandrel_get_info(song, &info);
  quandrel_length length{};
  quandrel_get_length(song, &length);
  quandrel_close(song);
  // 172,800,000 frames at a rate of 48000. The product is taken in 64 bits, as 32 would overflow
  // at rates above 1,193,046.
  const int64_t hourFrames = int64_t{3600} * rate;
  const SongEnd onePass{.passes = 1};
  std::printf("%s\n  title: \"%s\"\n  order positions: %u (the song goes on at %u after the last)\n", name.c_str(),
              info.title, info.orders, info.restart_order);
  std::printf("  channels: %u, patterns: %u, instruments: %u, samples: %u\n", info.channels, info.patterns,
              info.instruments, info.samples);
  std::printf("  speed %u, BPM %u, %s\n", info.default_speed, info.default_bpm,
              info.linear_periods ? "linear frequencies" : "Amiga periods");
  std::printf("  one pass: %s\n", DescribeLength(MeasuredFromLibrary(length, rate), onePass, hourFrames).c_str());
  const LoadShortfall shortfall{static_cast<LoadPart>(info.cut_short), static_cast<uint16_t>(info.cut_index)};
  if (const std::string cut = ShortfallText(shortfall, info.instruments, info.patterns); !cut.empty()) {
    std::printf("  %s\n", cut.c_str());
  }
  return true;
}

}  // namespace

int PrintModuleInfo(const std::vector<std::string>& inputs, uint32_t rate) {
  int status = 0;
  for (const std::string& input : inputs) {
    if (!PrintOne(input, rate)) status = 1;
  }
  std::fflush(stdout);
  return status;
}

}  // namespace quandrel::tools
