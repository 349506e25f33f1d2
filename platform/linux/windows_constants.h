// The Windows style and notification values that the dialog template and the stand-in use,
// with the numbers Windows gives them, so the template reads the same on both platforms.
#pragma once

#include <cstdint>

namespace platform::linux_impl {

constexpr uint32_t WS_BORDER = 0x00800000;
constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
constexpr uint32_t BS_PUSHBUTTON = 0x0000;
constexpr uint32_t BS_DEFPUSHBUTTON = 0x0001;
constexpr uint32_t BS_TYPEMASK = 0x000F;
constexpr uint32_t BS_FLAT = 0x8000;
constexpr uint32_t SS_LEFT = 0x0000;
constexpr uint32_t ES_UPPERCASE = 0x0008;
constexpr uint32_t ES_AUTOHSCROLL = 0x0080;

constexpr uint32_t EN_SETFOCUS = 0x0100;
constexpr uint32_t EN_KILLFOCUS = 0x0200;
constexpr uint32_t EN_CHANGE = 0x0300;
constexpr uint32_t EN_UPDATE = 0x0400;

}  // namespace platform::linux_impl
