// The main dialog's procedure: text commands on button clicks, INFO's box, QUIT and the close box.
#pragma once

#include "platform/dialog.h"

namespace quandrel {

// Returns 0 for every message; acts on WM_COMMAND (button clicks only) and WM_CLOSE.
intptr_t MainDialogProc(platform::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace quandrel
