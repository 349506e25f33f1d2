#include "app/transforms.h"

#include <algorithm>
#include <array>

#include "app/text_buffers.h"

namespace quandrel {

namespace {

struct LeetPair {
  char letter;
  char digit;
};
constexpr std::array<LeetPair, 7> LeetTable = {{
    {'a', '4'},
    {'e', '3'},
    {'g', '9'},
    {'i', '1'},
    {'o', '0'},
    {'s', '5'},
    {'t', '7'},
}};

constexpr uint8_t Xor1Key = 0x2A;
// XOR # 2's key (0xD8) exists only as the combination of these three.
constexpr std::array<uint8_t, 3> Xor2Parts = {0x13, 0x57, 0x9C};
// XOR # 3's mask (0xBD) is these five combined, then inverted.
constexpr std::array<uint8_t, 5> Xor3MaskParts = {0x5A, 0x21, 0x7E, 0x03, 0x44};
constexpr uint8_t ShiftAmount = 13;

// Visits bytes 0..n of the buffer. n never exceeds 511 when it comes from a 512-byte field
// read; the bound keeps the visit inside the buffer whatever the caller passes.
template <typename Step>
int TransformBuffer(TextBuffer& buffer, uint32_t n, Step step) {
  const uint32_t last = std::min<uint32_t>(n, TextBufferSize - 1);
  for (uint32_t i = 0; i <= last; ++i) {
    buffer.text[i] = static_cast<char>(step(static_cast<uint8_t>(buffer.text[i])));
  }
  return 1;
}

}  // namespace

int TransformLeet(uint32_t n) {
  return TransformBuffer(leetText, n, [](uint8_t b) -> uint8_t {
    for (const LeetPair& pair : LeetTable) {
      if (b == static_cast<uint8_t>(pair.letter)) return static_cast<uint8_t>(pair.digit);
    }
    return b;
  });
}

int TransformXor1(uint32_t n) {
  return TransformBuffer(xor1Text, n, [](uint8_t b) -> uint8_t { return b ^ Xor1Key; });
}

int TransformXor2(uint32_t n) {
  return TransformBuffer(xor2Text, n, [](uint8_t b) -> uint8_t {
    for (uint8_t part : Xor2Parts) b ^= part;
    return b;
  });
}

int TransformXor3(uint8_t keyCharacter, uint32_t n) {
  uint8_t mask = 0;
  for (uint8_t part : Xor3MaskParts) mask ^= part;
  mask = static_cast<uint8_t>(~mask);
  return TransformBuffer(xor3Text, n, [=](uint8_t b) -> uint8_t { return b ^ keyCharacter ^ mask; });
}

int TransformShift(uint32_t n, ShiftDirection direction) {
  return TransformBuffer(shiftText, n, [=](uint8_t b) -> uint8_t {
    return direction == ShiftDown ? static_cast<uint8_t>(b - ShiftAmount) : static_cast<uint8_t>(b + ShiftAmount);
  });
}

}  // namespace quandrel
