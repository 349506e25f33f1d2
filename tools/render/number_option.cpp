/*
 * Turns command line text into checked values; the whole text must match, and a refusal names the
 * option and quotes the text. Both parsers use std::from_chars, which skips no leading space,
 * takes no plus sign and ignores the locale. The outputs may have changed even on a refusal, so
 * they mean something only after true.
 */
#include "tools/render/number_option.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace quandrel::tools {

namespace {

// Fifteen digits print 0.001 as typed, where seventeen would show its binary rounding.
std::string Bound(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.15g", value);
  return text;
}

}  // namespace

bool ParseNumber(const std::string& text, const NumberRule& rule, double& value, std::string& problem) {
  const char* first = text.data();
  const char* last = first + text.size();
  bool parsed = false;
  if (rule.whole) {
    uint64_t whole = 0;
    const auto [end, error] = std::from_chars(first, last, whole);
    parsed = error == std::errc() && end == last;
    value = static_cast<double>(whole);
    if (error == std::errc::result_out_of_range) {  // all digits, but more than any range here
      parsed = true;
      value = HUGE_VAL;
    }
  } else {
    const auto [end, error] = std::from_chars(first, last, value);
    parsed = (error == std::errc() || error == std::errc::result_out_of_range) && end == last && !text.empty();
    // from_chars leaves value alone here, so without this the caller's old number would be judged.
    // A number too small for a double, as 1e-400, is refused this way too.
    if (error == std::errc::result_out_of_range) value = HUGE_VAL;
  }
  if (parsed && std::isfinite(value) && value >= rule.lowest && value <= rule.highest) return true;
  problem = std::string(rule.option) + " must be " + (rule.whole ? "a whole number " : "") + "between " +
            Bound(rule.lowest) + " and " + Bound(rule.highest) + ", not \"" + text + "\"";
  return false;
}

bool ParseChannels(const std::string& text, const char* option, uint64_t& channels, std::string& problem) {
  channels = 0;
  size_t at = 0;
  // Reads one number at `at` and steps past it. Refusing 0 and 65 keeps the shift below within 0
  // to 63.
  const auto number = [&text, &at](uint32_t& value) {
    const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() + at) return false;
    at = static_cast<size_t>(end - text.data());
    return value >= 1 && value <= 64;
  };
  for (bool more = !text.empty(); more;) {
    uint32_t first = 0, last = 0;
    bool taken = number(first);
    last = first;
    if (taken && at < text.size() && text[at] == '-') {
      ++at;
      taken = number(last) && last >= first;
    }
    if (!taken || (at < text.size() && text[at] != ',')) {
      problem = std::string(option) + " takes channels from 1 to 64, as 1,3-5, not \"" + text + "\"";
      return false;
    }
    // 1,3-5 sets 1, then 4, 8 and 16, giving 29. A channel named twice sets the same bit again.
    for (uint32_t c = first; c <= last; ++c) channels |= uint64_t{1} << (c - 1);
    more = at < text.size();
    // Steps over the comma with more still true, so a list ending in one, as "1,", finds no number
    // next and is refused.
    if (more) ++at;
  }
  if (channels == 0) {
    problem = std::string(option) + " takes channels from 1 to 64, as 1,3-5, not \"" + text + "\"";
    return false;
  }
  return true;
}

}  // namespace quandrel::tools
