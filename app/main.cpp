// Program entry: the main dialog, then the process ends with its result.
#include "app/main_dialog.h"
#include "platform/process.h"
#include "resources/main_dialog.h"

int main() {
  quandrel::moduleHandle = platform::GetOwnModule();
  const intptr_t result = platform::DialogBoxParam(quandrel::moduleHandle, MAIN_DIALOG_ID, quandrel::MainDialogProc, 0);
  platform::ExitProcess(static_cast<int>(result));
}
