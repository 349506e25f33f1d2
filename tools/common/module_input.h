// How a module reaches a tool: its bytes are read whole into memory (from a file, from standard
// input, or from the song built into the program) and loaded from there through the memory
// source (LoadedSong), each into a song and heap of its own. No more than a song's memory ceiling
// is ever read: a larger file is refused by its size, a longer stream once it passes the ceiling.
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

// Why the bytes did not load, in words: no XM signature, or the loader's reason (and that the
// file ends early, when it does).
std::string WhyNotLoaded(const std::vector<uint8_t>& bytes, LoadError error, const LoadShortfall& shortfall = {});

// What a module cut short lacks, in words ("the file ends early, in pattern 3: ..."); empty for a
// whole one.
// `instrumentCount` and `patterns` are the module's counts.
std::string ShortfallText(const LoadShortfall& shortfall, uint32_t instrumentCount, uint32_t patterns);

}  // namespace quandrel::tools
