// The numbers of the command line, checked for what they mean: a text that is not a number, or
// one outside the option's range (NaN, infinities and overflow included), is refused in words.
#pragma once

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

}  // namespace quandrel::tools
