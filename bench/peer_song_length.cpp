// The second peer's song length, for bench/song-lengths: for each module given on the command
// line, "path DURATION RENDERED" in seconds, or "path unloadable" / "path unplayable" (libxmp takes
// no rate above 49170 Hz). DURATION is the one libxmp reports once its player has started at the
// rate (--rate HZ, default 48000); RENDERED is the frames it renders at that rate up to where its
// loop count first goes up (the end of its first pass), over the rate. The duration is worked out
// at load from the tempo alone, the same at every rate; a tick renders a whole number of frames,
// so only the frames tell the length at a given rate.
#include <xmp.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// libxmp's frames, counted tick by tick, up to the tick where its loop count first goes up; -1
// when it neither ends nor loops within two hours.
int64_t FramesToEnd(xmp_context context, int rate) {
  const int64_t limit = int64_t{2} * 3600 * rate;
  int64_t frames = 0;
  xmp_frame_info info{};
  while (frames < limit && xmp_play_frame(context) == 0) {
    xmp_get_frame_info(context, &info);
    // The tick that raised the count is the first of the next pass: not counted.
    if (info.loop_count > 0) return frames;
    frames += info.buffer_size / 4;  // 16-bit stereo
  }
  return frames < limit ? frames : -1;
}

void Measure(xmp_context context, const char* path, int rate) {
  if (xmp_load_module(context, path) != 0) {
    std::printf("%s unloadable\n", path);
    return;
  }
  if (xmp_start_player(context, rate, 0) != 0) {
    std::printf("%s unplayable\n", path);
    xmp_release_module(context);
    return;
  }
  xmp_set_player(context, XMP_PLAYER_INTERP, XMP_INTERP_LINEAR);
  xmp_module_info info;
  xmp_get_module_info(context, &info);
  const double duration = info.seq_data[0].duration / 1000.0;
  const int64_t frames = FramesToEnd(context, rate);
  if (frames < 0) {
    std::printf("%s %.3f unbounded\n", path, duration);
  } else {
    std::printf("%s %.3f %.3f\n", path, duration, static_cast<double>(frames) / rate);
  }
  xmp_end_player(context);
  xmp_release_module(context);
}

}  // namespace

int main(int argc, char** argv) {
  int rate = 48000;
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "--rate") == 0) {
    rate = std::atoi(argv[2]);
    first = 3;
  }
  if (rate < XMP_MIN_SRATE) {
    std::fprintf(stderr, "usage: %s [--rate HZ] FILE...\n", argv[0]);
    return 2;
  }
  xmp_context context = xmp_create_context();
  for (int i = first; i < argc; ++i) Measure(context, argv[i], rate);
  xmp_free_context(context);
  return 0;
}
