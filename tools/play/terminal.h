// The terminal the player draws on and reads keys from: curses on Linux, the console on Windows.
#pragma once

#include <string>
#include <vector>

namespace quandrel::tools {

enum class Key { None, PauseResume, VolumeUp, VolumeDown, PreviousOrder, NextOrder, Quit };

// The key a typed character stands for (the arrows come as each terminal's own codes).
inline Key KeyForCharacter(int character) {
  switch (character) {
    case ' ':
      return Key::PauseResume;
    case '+':
    case '=':
      return Key::VolumeUp;
    case '-':
      return Key::VolumeDown;
    case 'q':
    case 'Q':
      return Key::Quit;
    default:
      return Key::None;
  }
}

class Terminal {
 public:
  // Takes over the terminal (no echo, keys at once); false when standard input and output are
  // not a terminal.
  bool Begin();
  // Gives the terminal back as it was; also after Ctrl-C.
  void End();
  // The next key pressed, or None.
  Key ReadKey();
  // Replaces what is shown with these lines.
  void Show(const std::vector<std::string>& lines);
  // Set when the user pressed Ctrl-C.
  bool Interrupted() const;
};

}  // namespace quandrel::tools
