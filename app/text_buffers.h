// The dialog's working buffers: static, zeroed at start, cleared before every text command.
#pragma once

#include <cstdint>

namespace quandrel {

inline constexpr int TextBufferSize = 512;  // a text of up to 511 characters and its zero

// A working buffer and a zero byte of its own after it, never written, so that a result of
// 512 characters still ends before the next buffer.
struct TextBuffer {
  char text[TextBufferSize];
  const char end = 0;
};

extern TextBuffer leetText;
extern TextBuffer xor1Text;
extern TextBuffer xor2Text;
extern TextBuffer xor3Text;
extern TextBuffer shiftText;

// The key field's read: the key character and the read's terminating zero, in a buffer of
// their own rather than in the first byte of shiftText.
extern char keyChar[2];

// Characters copied by the last field read; shared by all text commands.
extern uint32_t textLength;

// Zeroes the five text buffers; keyChar keeps the last key read.
void ClearBuffers();

}  // namespace quandrel
