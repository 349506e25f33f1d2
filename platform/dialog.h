// Dialog services: the modal dialog from a template, its item texts, the message box.
// Windows: user32 (DialogBoxParamA, GetDlgItemTextA, SetDlgItemTextA, MessageBoxA, EndDialog).
// Linux: a Qt Widgets stand-in with the same results.
#pragma once

#include <cstdint>

#include "platform/process.h"

namespace platform {

struct WindowTag;
using Window = WindowTag*;  // an HWND on Windows

// The messages a dialog procedure is sent, with their Windows numbers.
enum DialogMessage : uint32_t {
  MessageClose = 0x0010,       // WM_CLOSE: the close box
  MessagePaint = 0x000F,       // WM_PAINT
  MessageInitDialog = 0x0110,  // WM_INITDIALOG: before the window is first shown
  MessageCommand = 0x0111,     // WM_COMMAND: wParam = (notification << 16) | control id
  MessageTimer = 0x0113,       // WM_TIMER
};

constexpr uint32_t ButtonClicked = 0;  // BN_CLICKED, the notification of a button click
constexpr uint32_t CancelId = 2;       // IDCANCEL, what the dialog manager sends for Escape

// Called on the thread that runs the dialog. Its result is the dialog procedure's result.
using DialogProcedure = intptr_t (*)(Window window, uint32_t message, uintptr_t wParam, intptr_t lParam);

// Runs the modal dialog of template `templateId` of `module`; returns the value given to
// EndDialog, or -1 if the dialog cannot be created.
intptr_t DialogBoxParam(ModuleHandle module, int templateId, DialogProcedure procedure, intptr_t initParam);

// Copies at most limit - 1 bytes of the item's text and a terminating zero; returns the count
// copied without the zero (0 and an empty buffer when the item cannot be read).
uint32_t GetDlgItemText(Window window, int itemId, char* buffer, int limit);

// The item shows `text` up to its first zero byte.
void SetDlgItemText(Window window, int itemId, const char* text);

// A modal box with one OK button and no icon; returns once the user closes it.
void MessageBoxOk(Window owner, const char* text, const char* caption);

// Ends the modal dialog once the current message is handled; DialogBoxParam returns `result`.
void EndDialog(Window window, intptr_t result);

}  // namespace platform
