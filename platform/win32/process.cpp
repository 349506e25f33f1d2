/*
 * Maps process services onto kernel32 and ignores the command line.
 */
#include "platform/process.h"

#include "platform/win32/windows_api.h"

namespace platform {

ModuleHandle GetOwnModule() { return reinterpret_cast<ModuleHandle>(GetModuleHandleA(nullptr)); }

// Without the leading :: this would call itself.
void ExitProcess(int exitCode) { ::ExitProcess(static_cast<UINT>(exitCode)); }

int TakeCommandLine(int, char**, const char*, const char*) { return -1; }

}  // namespace platform
