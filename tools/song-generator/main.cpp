// quandrel-song-generator: writes the embedded song's XM file to the path it is given.
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

#include "tools/song-generator/song_module.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: quandrel-song-generator OUTPUT.xm\n");
    return 2;
  }
  std::vector<uint8_t> bytes;
  try {
    bytes = song::BuildQuandrelSong();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "quandrel-song-generator: %s\n", error.what());
    return 1;
  }
  // Written beside the target and renamed over it, so a failure never leaves half a file.
  const std::string temporary = std::string(argv[1]) + ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!file.flush()) {
      std::fprintf(stderr, "quandrel-song-generator: cannot write %s\n", temporary.c_str());
      std::remove(temporary.c_str());
      return 1;
    }
  }
  std::remove(argv[1]);  // Windows' rename does not replace an existing file
  if (std::rename(temporary.c_str(), argv[1]) != 0) {
    std::fprintf(stderr, "quandrel-song-generator: cannot write %s\n", argv[1]);
    std::remove(temporary.c_str());
    return 1;
  }
  std::fprintf(stderr, "%s: %zu bytes\n", argv[1], bytes.size());
  return 0;
}
