// Program entry: the main dialog, then the process ends with its result.
#include "app/main_dialog.h"
#include "platform/process.h"
#include "resources/main_dialog.h"
#include "resources/version.h"

namespace {

constexpr char helpText[] =
    "Usage: quandrel [--help | --version]\n"
    "Opens Quandrel's window, which disguises short texts (LEET, XOR # 1 to 3, SUB and UNSUB)\n"
    "while a tune plays. Without a sound device the window works silently.\n";

}  // namespace

int main(int argc, char** argv) {
  // Zero or more means the command line has been dealt with and is the exit code; a negative value
  // lets the window open.
  if (const int ended = platform::TakeCommandLine(argc, argv, "quandrel " QUANDREL_VERSION, helpText); ended >= 0) {
    platform::ExitProcess(ended);
  }
  // Set before the dialog opens, because MainDialogProc hands this handle to StartPlayback on
  // WM_INITDIALOG, while DialogBoxParam is still running.
  quandrel::moduleHandle = platform::GetOwnModule();
  const intptr_t result = platform::DialogBoxParam(quandrel::moduleHandle, MAIN_DIALOG_ID, quandrel::MainDialogProc, 0);
  platform::ExitProcess(static_cast<int>(result));
}
