/*
 * Converts between Windows-1252 bytes and QString through one table for 0x80..0x9F, indexed to
 * decode and searched to encode; bytes outside that range equal their code points. Every byte
 * survives decoding and re-encoding, while characters the code page lacks become '?'.
 */
#include "platform/linux/windows_1252.h"

#include <array>
#include <cstdint>

namespace platform::linux_impl {

namespace {

// 0x80..0x9F; the five bytes the code page leaves undefined keep their C1 control.
constexpr std::array<char16_t, 32> HighControlRange = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,  //
};

char16_t CharacterOf(unsigned char byte) {
  return byte >= 0x80 && byte <= 0x9F ? HighControlRange[byte - 0x80] : char16_t{byte};
}

char ByteOf(char32_t character) {
  if (character < 0x80 || (character >= 0xA0 && character <= 0xFF)) return static_cast<char>(character);
  // C1 controls reach this search too: U+0081 is in the table and gives 0x81, but U+0080 is not
  // and gives '?'.
  for (size_t i = 0; i < HighControlRange.size(); ++i) {
    if (HighControlRange[i] == character) return static_cast<char>(0x80 + i);
  }
  return '?';
}

}  // namespace

QString DecodeWindows1252(std::string_view bytes) {
  QString text;
  text.reserve(static_cast<qsizetype>(bytes.size()));
  for (char byte : bytes) text.append(QChar(CharacterOf(static_cast<unsigned char>(byte))));
  return text;
}

std::string EncodeWindows1252(const QString& text) {
  std::string bytes;
  // Going through UTF-32 makes a surrogate pair one character, so it yields one '?' and not two.
  for (char32_t character : text.toStdU32String()) bytes.push_back(ByteOf(character));
  return bytes;
}

unsigned char UpperCaseWindows1252(unsigned char byte) {
  // 0xF7 is the division sign, which would turn into the multiplication sign at 0xD7.
  if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)) return byte - 0x20;
  if (byte == 0x9A || byte == 0x9C || byte == 0x9E) return byte - 0x10;  // š œ ž -> Š Œ Ž
  if (byte == 0xFF) return 0x9F;                                         // ÿ -> Ÿ
  return byte;
}

}  // namespace platform::linux_impl
