// One fixed-size record of the module file as read, and its little-endian fields at named
// offsets. An offset is a template argument, so a field that would lie past the record's end
// does not compile; the one run-time form (for the envelope points) gives 0 past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quandrel {

template <std::size_t Size>
struct RecordBytes {
  std::array<uint8_t, Size> bytes{};

  static constexpr uint32_t length = Size;
  static constexpr int32_t size() { return static_cast<int32_t>(Size); }  // as Read takes a count
  uint8_t* data() { return bytes.data(); }

  template <std::size_t Offset>
  uint8_t U8() const {
    static_assert(Offset < Size);
    return bytes[Offset];
  }
  template <std::size_t Offset>
  int8_t S8() const {
    return static_cast<int8_t>(U8<Offset>());
  }
  template <std::size_t Offset>
  uint16_t Le16() const {
    static_assert(Offset + 2 <= Size);
    return static_cast<uint16_t>(bytes[Offset] | bytes[Offset + 1] << 8);
  }
  template <std::size_t Offset>
  uint32_t Le32() const {
    static_assert(Offset + 4 <= Size);
    return uint32_t{bytes[Offset]} | uint32_t{bytes[Offset + 1]} << 8 | uint32_t{bytes[Offset + 2]} << 16 |
           uint32_t{bytes[Offset + 3]} << 24;
  }
  template <std::size_t Offset, std::size_t Count>
  void CopyTo(uint8_t (&out)[Count]) const {
    static_assert(Offset + Count <= Size);
    for (std::size_t i = 0; i < Count; ++i) out[i] = bytes[Offset + i];
  }
  uint16_t Le16At(std::size_t offset) const {
    return offset + 2 <= Size ? static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8) : uint16_t{0};
  }
};

}  // namespace quandrel
