// The Windows console: keys through conio, the status redrawn in place.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "tools/play/terminal.h"

namespace quandrel::tools {

namespace {

size_t shownLines = 0;

// The second code of a function key.
constexpr int LeftArrow = 75, RightArrow = 77, Home = 71;

}  // namespace

bool Terminal::Begin() {
  if (tried_) return active_;
  tried_ = true;
  active_ = _isatty(_fileno(stdin)) && _isatty(_fileno(stdout));
  return active_;
}

void Terminal::End() {
  if (!active_) return;
  active_ = false;
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

int Terminal::Columns() const {
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info)) return 80;
  const int columns = info.srWindow.Right - info.srWindow.Left + 1;
  return columns > 0 ? columns : 80;
}

KeyPress Terminal::ReadKey() {
  if (!_kbhit()) return {};
  const int c = _getch();
  if (c == 0 || c == 0xE0) {  // a function key: its code follows
    switch (_getch()) {
      case LeftArrow:
        return {Key::PreviousOrder};
      case RightArrow:
        return {Key::NextOrder};
      case Home:
        return {Key::FirstOrder};
      default:
        return {};
    }
  }
  return KeyForCharacter(c);
}

void Terminal::Show(const std::vector<std::string>& lines) {
  // One column short of the width, so that no line wraps the cursor onto the next.
  const int width = Columns() - 1;
  if (shownLines > 1) std::printf("\x1b[%zuA", shownLines - 1);  // back to the first line shown
  std::printf("\r");
  for (size_t i = 0; i < lines.size(); ++i)
    std::printf("%-*.*s%s", width, width, lines[i].c_str(), i + 1 < lines.size() ? "\n" : "");
  std::fflush(stdout);
  shownLines = lines.size();
}

}  // namespace quandrel::tools
