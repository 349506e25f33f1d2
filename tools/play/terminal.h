// The terminal the player draws on and reads keys from: curses on Linux, the console on Windows.
#pragma once

#include <string>
#include <vector>

namespace quandrel::tools {

enum class Key {
  None,
  PauseResume,
  VolumeUp,
  VolumeDown,
  PreviousOrder,
  NextOrder,
  FirstOrder,
  Digit,      // of an order position to go to; KeyPress::digit says which
  Enter,      // goes to the order position typed
  Backspace,  // takes back the last digit typed
  Cancel,     // forgets the digits typed
  NextSong,
  PreviousSong,
  Quit,
};

struct KeyPress {
  Key key = Key::None;
  int digit = 0;  // 0..9 with Key::Digit
};

// The key a typed character stands for (the arrows and Home come as each terminal's own codes).
inline KeyPress KeyForCharacter(int character) {
  if (character >= '0' && character <= '9') return {Key::Digit, character - '0'};
  switch (character) {
    case ' ':
      return {Key::PauseResume};
    case '+':
    case '=':
      return {Key::VolumeUp};
    case '-':
      return {Key::VolumeDown};
    case '\r':
    case '\n':
      return {Key::Enter};
    case '\b':
    case 127:
      return {Key::Backspace};
    case 27:
      return {Key::Cancel};
    case 'n':
    case 'N':
      return {Key::NextSong};
    case 'p':
    case 'P':
      return {Key::PreviousSong};
    case 'q':
    case 'Q':
      return {Key::Quit};
    default:
      return {};
  }
}

class Terminal {
 public:
  Terminal() = default;
  ~Terminal() { End(); }
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;

  // Takes over the terminal (no echo, keys at once, no cursor) on the first call; false when
  // standard input and output are not a terminal or it cannot be driven. Later calls say whether
  // it is taken. The stop handlers go in first (InstallStopHandlers), so that curses leaves the
  // stop signals to them and Ctrl-C reaches the main loop, which gives the terminal back.
  bool Begin();
  // Gives the terminal back as it was (echo, line editing, cursor); harmless when not taken.
  void End();
  bool active() const { return active_; }
  // The width of the terminal's lines, in characters.
  int Columns() const;
  // The next key pressed, or Key::None.
  KeyPress ReadKey();
  // Replaces what is shown with these lines.
  void Show(const std::vector<std::string>& lines);

 private:
  bool tried_ = false;
  bool active_ = false;
};

}  // namespace quandrel::tools
