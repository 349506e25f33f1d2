// INFO's text: eight lines, each ended by a line feed; lines 2 to 8 are 46 characters wide.
#pragma once

namespace quandrel {

inline constexpr char aboutText[] =
    "--== QUANDREL ==--\n"
    " this program is designed to encode text using\n"
    " several ways.                                \n"
    " -== credits ==-                              \n"
    " kestrel.................................code \n"
    " mordant.................................tune \n"
    " thanks to vexel, quillon and ozmodai         \n"
    " and to all the rest of the scene.            \n";

namespace about_layout {
constexpr bool LinesTwoToEightAreWide(const char* text, int width) {
  int line = 1, column = 0;
  for (; *text; ++text) {
    if (*text != '\n') {
      ++column;
      continue;
    }
    if (line > 1 && column != width) return false;
    ++line;
    column = 0;
  }
  return line == 9 && column == 0;  // eight lines, the last one ended too
}
}  // namespace about_layout

static_assert(about_layout::LinesTwoToEightAreWide(aboutText, 46));

}  // namespace quandrel
