// How a module reaches a tool: its bytes are read whole into memory (from a file, from standard
// input, or from the song built into the program) and loaded from there through the memory
// source (LoadedSong), each into a song and heap of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "player/loader/load_module.h"

namespace quandrel::tools {

inline constexpr char StandardInput[] = "-";

// `input` is a path, "-" for standard input, or empty for the embedded song. False with `error`
// set ("song.xm: no such file") when the bytes cannot be had.
bool ReadModule(const std::string& input, std::vector<uint8_t>& bytes, std::string& error);

// What a message calls the input.
std::string InputName(const std::string& input);

// Why the bytes did not load, in words: no XM signature, or the loader's reason.
std::string WhyNotLoaded(const std::vector<uint8_t>& bytes, LoadError error);

}  // namespace quandrel::tools
