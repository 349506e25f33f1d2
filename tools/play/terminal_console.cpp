// The Windows console: keys through conio, the status redrawn in place.
#include <conio.h>
#include <io.h>
#include <windows.h>

#include <atomic>
#include <cstdio>

#include "tools/play/terminal.h"

namespace quandrel::tools {

namespace {

std::atomic<bool> interrupted{false};
size_t shownLines = 0;

BOOL WINAPI OnControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  interrupted = true;
  return TRUE;
}

}  // namespace

bool Terminal::Begin() {
  if (!_isatty(_fileno(stdin)) || !_isatty(_fileno(stdout))) return false;
  SetConsoleCtrlHandler(OnControl, TRUE);
  return true;
}

void Terminal::End() { std::fputc('\n', stdout); }

Key Terminal::ReadKey() {
  if (!_kbhit()) return Key::None;
  const int c = _getch();
  if (c == 0 || c == 0xE0) {  // a function key: its code follows
    const int code = _getch();
    if (code == 75) return Key::PreviousOrder;
    if (code == 77) return Key::NextOrder;
    return Key::None;
  }
  return KeyForCharacter(c);
}

void Terminal::Show(const std::vector<std::string>& lines) {
  if (shownLines > 1) std::printf("\x1b[%zuA", shownLines - 1);  // back to the first line shown
  std::printf("\r");
  for (size_t i = 0; i < lines.size(); ++i)
    std::printf("%-79.79s%s", lines[i].c_str(), i + 1 < lines.size() ? "\n" : "");
  std::fflush(stdout);
  shownLines = lines.size();
}

bool Terminal::Interrupted() const { return interrupted; }

}  // namespace quandrel::tools
