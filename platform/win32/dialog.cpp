/*
 * Puts the dialog interface on user32's ANSI functions. A Window is the HWND itself under another
 * type, so calls only cast and pass on.
 */
#include "platform/dialog.h"

#include "platform/win32/windows_api.h"

namespace platform {

namespace {

// The interface's procedure has no calling convention of Windows; this one forwards to it.
DialogProcedure dialogProcedure;

INT_PTR CALLBACK ForwardToDialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return dialogProcedure(reinterpret_cast<Window>(window), message, wParam, lParam);
}

HWND Handle(Window window) { return reinterpret_cast<HWND>(window); }

}  // namespace

intptr_t DialogBoxParam(ModuleHandle module, int templateId, DialogProcedure procedure, intptr_t initParam) {
  // Stored before the call, since messages arrive while DialogBoxParamA is still running. There is
  // one slot for the program: a second dialog opened meanwhile would take over the first one's
  // messages.
  dialogProcedure = procedure;
  return DialogBoxParamA(reinterpret_cast<HINSTANCE>(module), MAKEINTRESOURCEA(templateId), nullptr,
                         ForwardToDialogProcedure, initParam);
}

// The limit counts the closing zero: with 10, at most 9 characters are copied and returned as the
// length.
uint32_t GetDlgItemText(Window window, int itemId, char* buffer, int limit) {
  return GetDlgItemTextA(Handle(window), itemId, buffer, limit);
}

void SetDlgItemText(Window window, int itemId, const char* text) { SetDlgItemTextA(Handle(window), itemId, text); }

void MessageBoxOk(Window owner, const char* text, const char* caption) {
  MessageBoxA(Handle(owner), text, caption, MB_OK);
}

void EndDialog(Window window, intptr_t result) { ::EndDialog(Handle(window), result); }

}  // namespace platform
