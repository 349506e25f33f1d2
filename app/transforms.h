// The five byte-wise text transforms. Each works in place on its own command's buffer, over the
// text of length n and its terminating zero (n + 1 bytes), and returns 1.
#pragma once

#include <cstdint>

namespace quandrel {

enum ShiftDirection : uint8_t {
  ShiftUp = 0,      // UNSUB: adds the shift amount
  ShiftDown = 255,  // SUB: subtracts it
};

int TransformLeet(uint32_t n);                             // leetText
int TransformXor1(uint32_t n);                             // xor1Text
int TransformXor2(uint32_t n);                             // xor2Text
int TransformXor3(uint8_t keyCharacter, uint32_t n);       // xor3Text
int TransformShift(uint32_t n, ShiftDirection direction);  // shiftText

}  // namespace quandrel
