#include "tools/render/number_option.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <system_error>

namespace quandrel::tools {

namespace {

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
    if (error == std::errc::result_out_of_range) value = HUGE_VAL;
  }
  if (parsed && std::isfinite(value) && value >= rule.lowest && value <= rule.highest) return true;
  problem = std::string(rule.option) + " must be " + (rule.whole ? "a whole number " : "") + "between " +
            Bound(rule.lowest) + " and " + Bound(rule.highest) + ", not \"" + text + "\"";
  return false;
}

}  // namespace quandrel::tools
