// Text crosses the Linux stand-in as 8-bit bytes in the Windows-1252 code page, as ANSI text does
// in the Windows build: every byte 1..255 survives being shown and read back.
#pragma once

#include <QString>
#include <string_view>

namespace platform::linux_impl {

// Bytes without a character in the code page become the C1 control of the same value, as on Windows.
QString DecodeWindows1252(std::string_view bytes);

// A character the code page lacks becomes '?', as GetDlgItemTextA gives it.
std::string EncodeWindows1252(const QString& text);

// The upper-casing that an ES_UPPERCASE edit applies to a byte of the code page.
unsigned char UpperCaseWindows1252(unsigned char byte);

}  // namespace platform::linux_impl
