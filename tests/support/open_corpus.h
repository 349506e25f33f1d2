// The open corpus: the XM modules of Debian's heroes-sound-tracks and flobopuyo packages, which
// scripts/setup installs. Under wine they are reached through its drive for the Linux files.
#pragma once

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace xm {

inline const char* const OpenCorpusDirectories[] = {"/usr/share/games/heroes/mod", "/usr/share/games/flobopuyo/sfx"};

// Every module of the corpus, sorted by path; empty where the packages cannot be reached.
inline std::vector<std::string> OpenCorpusFiles() {
#ifdef _WIN32
  const std::string root = "Z:";
#else
  const std::string root;
#endif
  std::vector<std::string> files;
  for (const char* directory : OpenCorpusDirectories) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(root + directory, error)) {
      if (entry.path().extension() == ".xm") files.push_back(entry.path().string());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

inline std::vector<uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

}  // namespace xm
