#include <curses.h>
#include <unistd.h>

#include <cstdio>

#include "tools/play/terminal.h"

namespace quandrel::tools {

bool Terminal::Begin() {
  if (tried_) return active_;
  tried_ = true;
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) return false;
  // Unlike initscr, newterm returns instead of ending the program when the terminal is unknown.
  if (!newterm(nullptr, stdout, stdin)) return false;
  active_ = true;
  cbreak();  // Ctrl-C still sends SIGINT, which only asks the main loop to stop
  noecho();
  nodelay(stdscr, TRUE);
  keypad(stdscr, TRUE);
  set_escdelay(25);  // Escape alone, not the start of an arrow's sequence, after 25 ms
  curs_set(0);
  return true;
}

void Terminal::End() {
  if (!active_) return;
  active_ = false;
  curs_set(1);
  endwin();
  std::fflush(stdout);
}

// Curses keeps COLS up to date as the terminal is resized (getch reports it).
int Terminal::Columns() const { return active_ && COLS > 0 ? COLS : 80; }

KeyPress Terminal::ReadKey() {
  switch (const int c = getch()) {
    case KEY_LEFT:
      return {Key::PreviousOrder};
    case KEY_RIGHT:
      return {Key::NextOrder};
    case KEY_HOME:
      return {Key::FirstOrder};
    case KEY_ENTER:
      return {Key::Enter};
    case KEY_BACKSPACE:
      return {Key::Backspace};
    default:
      return KeyForCharacter(c);
  }
}

void Terminal::Show(const std::vector<std::string>& lines) {
  erase();
  for (size_t i = 0; i < lines.size(); ++i) mvaddnstr(static_cast<int>(i), 0, lines[i].c_str(), Columns());
  refresh();
}

}  // namespace quandrel::tools
