// The numbers of the command line, checked for what they mean: a text that is not a number, or
// one outside the option's range (NaN, infinities and overflow included), is refused in words.
#pragma once

#include <cstdint>
#include <string>

namespace quandrel::tools {

struct NumberRule {
  const char* option;  // "--seconds"
  double lowest;
  double highest;
  bool whole;  // digits only
};

// False with `problem` set ("--seconds must be between 0.001 and 86400, not \"nan\"").
bool ParseNumber(const std::string& text, const NumberRule& rule, double& value, std::string& problem);

// A list of channels as typed, numbered from 1 ("1,3-5"): a bit for each (bit 0 for channel 1);
// false with `problem` set for anything else, or a channel outside 1..64.
bool ParseChannels(const std::string& text, const char* option, uint64_t& channels, std::string& problem);

}  // namespace quandrel::tools
