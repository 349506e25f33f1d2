// The dialog templates the stand-in knows, built from the same control list as the Windows
// resource script.
#pragma once

#include <cstdint>
#include <span>

namespace platform::linux_impl {

struct ControlTemplate {
  int id;
  const char* windowClass;  // "Button", "Static" or "Edit"
  const char* caption;
  int x, y, width, height;  // dialog units
  uint32_t style;           // besides WS_CHILD | WS_VISIBLE
  uint32_t extendedStyle;
};

struct DialogTemplate {
  int id;
  const char* title;
  int width, height;  // dialog units
  std::span<const ControlTemplate> controls;
};

// nullptr when the program has no template of that id.
const DialogTemplate* FindDialogTemplate(int templateId);

// Dialog units to pixels with the base units of Tahoma 8 on Windows (6 x 13), rounded as MulDiv.
int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

}  // namespace platform::linux_impl
