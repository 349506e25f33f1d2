#include <curses.h>
#include <unistd.h>

#include <atomic>
#include <csignal>

#include "tools/play/terminal.h"

namespace quandrel::tools {

namespace {

std::atomic<bool> interrupted{false};
bool active = false;

void OnInterrupt(int) { interrupted = true; }

}  // namespace

bool Terminal::Begin() {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  if (!initscr()) return false;
  active = true;
  cbreak();  // Ctrl-C still interrupts: the handler lets the main loop give the terminal back
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  curs_set(0);
  std::signal(SIGINT, OnInterrupt);
  std::signal(SIGTERM, OnInterrupt);
  return true;
}

void Terminal::End() {
  if (!active) return;
  active = false;
  endwin();
}

Key Terminal::ReadKey() {
  const int c = getch();
  if (c == KEY_LEFT) return Key::PreviousOrder;
  if (c == KEY_RIGHT) return Key::NextOrder;
  return KeyForCharacter(c);
}

void Terminal::Show(const std::vector<std::string>& lines) {
  erase();
  for (size_t i = 0; i < lines.size(); ++i) mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), COLS > 0 ? COLS : 80);
  refresh();
}

bool Terminal::Interrupted() const { return interrupted; }

}  // namespace quandrel::tools
