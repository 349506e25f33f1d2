/*
 * Builds the table of dialog templates at compile time, finds one by its id and scales dialog
 * units to pixels. The table is static, so a pointer from the lookup stays valid for the whole
 * run.
 */
#include "platform/linux/dialog_template.h"

#include <array>

#include "platform/linux/windows_constants.h"
#include "resources/main_dialog.h"

namespace platform::linux_impl {

namespace {

// Each X entry of the list becomes one initializer, matched to ControlTemplate by position, so the
// order of its fields must follow the macro's arguments.
constexpr ControlTemplate mainDialogControls[] = {
#define X(id, windowClass, caption, x, y, w, h, style, exStyle) {id, windowClass, caption, x, y, w, h, style, exStyle},
#include "resources/main_dialog_controls.def"
#undef X
};

constexpr std::array dialogTemplates = {
    DialogTemplate{MAIN_DIALOG_ID, MAIN_DIALOG_TITLE, MAIN_DIALOG_WIDTH, MAIN_DIALOG_HEIGHT, mainDialogControls},
};

// MulDiv(units, base, divisor) for non-negative values: the nearest integer, halves up.
constexpr int ScaleRounded(int units, int base, int divisor) { return (units * base * 2 + divisor) / (divisor * 2); }

constexpr int BaseUnitX = 6;
constexpr int BaseUnitY = 13;

static_assert(ScaleRounded(MAIN_DIALOG_WIDTH, BaseUnitX, 4) == 372 &&
                  ScaleRounded(MAIN_DIALOG_HEIGHT, BaseUnitY, 8) == 385,
              "the client size the Windows dialog manager gives the main dialog");

}  // namespace

const DialogTemplate* FindDialogTemplate(int templateId) {
  for (const DialogTemplate& t : dialogTemplates) {
    if (t.id == templateId) return &t;
  }
  return nullptr;
}

// A horizontal unit is a quarter of the base width: 3 units are 4.5 pixels, rounded up to 5.
int DialogUnitsToPixelsX(int units) { return ScaleRounded(units, BaseUnitX, 4); }
int DialogUnitsToPixelsY(int units) { return ScaleRounded(units, BaseUnitY, 8); }

}  // namespace platform::linux_impl
