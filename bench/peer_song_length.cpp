// The second peer's song length: the duration libxmp computes for each module given on the
// command line, in seconds, one line per file ("path SECONDS", or "path unloadable"). Used only
// by bench/song-lengths for modules whose last order entry names a pattern the file lacks.
#include <xmp.h>

#include <cstdio>

int main(int argc, char** argv) {
  xmp_context context = xmp_create_context();
  for (int i = 1; i < argc; ++i) {
    if (xmp_load_module(context, argv[i]) != 0) {
      std::printf("%s unloadable\n", argv[i]);
      continue;
    }
    xmp_module_info info;
    xmp_get_module_info(context, &info);
    std::printf("%s %.3f\n", argv[i], info.seq_data[0].duration / 1000.0);
    xmp_release_module(context);
  }
  xmp_free_context(context);
  return 0;
}
