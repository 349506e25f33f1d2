/*
 * Runs the dialog by turning button clicks into in-place edits of its text fields. MainDialogProc
 * starts the song at WM_INITDIALOG and passes each WM_COMMAND to RunCommand, which looks it up in
 * commandTable. For a text row, RunTextCommand reads the field into the row's buffer, transforms
 * it there and writes it back. The transforms reach the same global buffers directly, so a row's
 * buffer must be the one its transform works on.
 */
#include "app/main_dialog.h"

#include <array>

#include "app/about_text.h"
#include "app/text_buffers.h"
#include "app/transforms.h"
#include "player/player.h"
#include "resources/main_dialog.h"

namespace quandrel {

platform::ModuleHandle moduleHandle;

namespace {

enum class CommandKind { Text, About, Quit };

struct Command {
  uint32_t buttonId;  // matched against the whole wParam, so only BN_CLICKED (code 0) matches
  CommandKind kind;
  int fieldId = 0;
  TextBuffer* buffer = nullptr;
  int (*transform)(uint32_t n) = nullptr;
  bool readsKey = false;
};

constexpr int KeyFieldId = 1008;

// The lambdas fit transforms with extra arguments to the one-argument pointer; keyChar is read at
// the click, not when the table is built.
const std::array<Command, 8> commandTable = {{
    {1003, CommandKind::Text, 1002, &leetText, TransformLeet},
    {1911, CommandKind::Text, 1005, &xor1Text, TransformXor1},
    {1912, CommandKind::Text, 1006, &xor2Text, TransformXor2},
    {1913, CommandKind::Text, 1007, &xor3Text,
     [](uint32_t n) { return TransformXor3(static_cast<uint8_t>(keyChar[0]), n); }, true},
    {1914, CommandKind::Text, 1009, &shiftText, [](uint32_t n) { return TransformShift(n, ShiftDown); }},
    {1915, CommandKind::Text, 1009, &shiftText, [](uint32_t n) { return TransformShift(n, ShiftUp); }},
    {1001, CommandKind::About},
    {1004, CommandKind::Quit},
}};

void RunTextCommand(platform::Window window, const Command& command) {
  // The transforms also change the terminating zero, so the cleared bytes behind it must end the
  // result: for "abc", XOR # 1 turns byte 3 into 0x86 and the zero at byte 4 ends the string.
  ClearBuffers();
  if (command.readsKey) platform::GetDlgItemText(window, KeyFieldId, keyChar, sizeof keyChar);
  textLength = platform::GetDlgItemText(window, command.fieldId, command.buffer->text, TextBufferSize);
  // The buffer goes back to the field it came from, so the next click works on this result.
  if (command.transform(textLength) == 1) platform::SetDlgItemText(window, command.fieldId, command.buffer->text);
}

void RunCommand(platform::Window window, uintptr_t wParam) {
  for (const Command& command : commandTable) {
    if (wParam != command.buttonId) continue;
    switch (command.kind) {
      case CommandKind::Text:
        RunTextCommand(window, command);
        break;
      case CommandKind::About:
        platform::MessageBoxOk(window, aboutText, "Info");
        break;
      case CommandKind::Quit:
        platform::EndDialog(window, 0);
        break;
    }
    return;
  }
}

}  // namespace

intptr_t MainDialogProc(platform::Window window, uint32_t message, uintptr_t wParam, intptr_t) {
  switch (message) {
    case platform::MessageInitDialog:
      // The dialog works the same whether the song plays or not.
      StartPlayback(reinterpret_cast<const void*>(uintptr_t{SONG_RESOURCE_ID}),
                    reinterpret_cast<uintptr_t>(moduleHandle), 0);
      break;
    case platform::MessageCommand:
      RunCommand(window, wParam);
      break;
    case platform::MessageClose:
      platform::EndDialog(window, 0);
      break;
    default:  // WM_PAINT, WM_TIMER and the rest: nothing
      break;
  }
  return 0;
}

}  // namespace quandrel
