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

// The keys and the shift keep every printable ASCII character, and the zero after the text, on a
// character that Windows-1252 defines and shows, so a result survives the clipboard and other
// programs' single-line fields. An XOR key from 0x80..0x9F sends the printable range to
// 0xA0..0xFF and the zero to the key itself; these two put the no-break space (0xA0) and the
// soft hyphen (0xAD), which other programs may turn into a space or drop, on '&' and '+', which
// texts seldom hold. XOR # 3's key is typed, so its images are the user's choice.
constexpr uint8_t Xor1Key = 0x86;  // the zero becomes a dagger
// XOR # 2's key (0x8B, a single left angle quote) exists only as the combination of these three.
constexpr std::array<uint8_t, 3> Xor2Parts = {0x13, 0x57, 0xCF};
// XOR # 3's mask (0xBD) is these five combined, then inverted.
constexpr std::array<uint8_t, 5> Xor3MaskParts = {0x5A, 0x21, 0x7E, 0x03, 0x44};
// The one amount that keeps both directions and the zero's image (0x80, the euro sign) shown; SUB
// and UNSUB are therefore the same map.
constexpr uint8_t ShiftAmount = 0x80;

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
