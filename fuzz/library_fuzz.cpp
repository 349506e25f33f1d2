// libFuzzer target: arbitrary bytes through the library's C interface, as another program calls
// it: opened, asked about, rendered in every form, sought; nothing may read or write outside its
// data or the caller's buffers.
#include <cstddef>
#include <cstdint>

#include "include/quandrel/quandrel.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  quandrel_probe(data, size);
  // The input's last byte picks the rate, the edges of the range among them.
  constexpr unsigned Rates[] = {48000, QUANDREL_RATE_LOWEST, 44100, QUANDREL_RATE_HIGHEST};
  const unsigned rate = Rates[size > 0 ? (data[size - 1] >> 1) & 3 : 0];
  const quandrel_open_settings settings{rate, size_t{64} << 20};  // within the fuzzer's memory
  quandrel_song* song = quandrel_open_memory_ex(data, size, &settings, nullptr);
  if (!song) return 0;
  quandrel_info info{};
  quandrel_get_info(song, &info);
  // Played for ever unless the input asks otherwise: the length probe then costs nothing.
  quandrel_set_passes(song, size > 0 && (data[size - 1] & 1) ? 1 : 0);
  int16_t frames[2 * 700];
  float left[700], right[700];
  for (int run = 0; run < 6; ++run) {
    if (quandrel_render_s16(song, frames, 700) == 0) break;
  }
  quandrel_render_float_planar(song, left, right, 700);
  quandrel_status status{};
  quandrel_get_status(song, &status);
  unsigned levels[64];
  quandrel_get_channel_levels(song, levels, 64);
  quandrel_cell cell{};
  const unsigned pattern = quandrel_order_pattern(song, status.order);
  for (unsigned row = 0; row < 4; ++row) quandrel_get_cell(song, pattern, row, info.channels - 1, &cell);
  quandrel_seek_order(song, info.orders - 1);
  quandrel_render_s16_mono(song, frames, 700);
  quandrel_seek_time(song, 0.5);
  quandrel_render_float(song, left, 350);
  quandrel_close(song);
  return 0;
}
