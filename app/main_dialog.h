// The main dialog's procedure: text commands on button clicks, INFO's box, QUIT and the close box.
#pragma once

#include "platform/dialog.h"

namespace quandrel {

// The program's own module: holds the dialog template and the song. Fetched once at entry.
extern platform::ModuleHandle moduleHandle;

// Returns 0 for every message; acts on WM_INITDIALOG (starts the song), WM_COMMAND (button
// clicks only) and WM_CLOSE.
intptr_t MainDialogProc(platform::Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

}  // namespace quandrel
