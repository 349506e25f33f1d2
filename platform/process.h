// Process services. Windows: kernel32 (GetModuleHandleA, ExitProcess).
#pragma once

#include <cstdint>

namespace platform {

struct ModuleTag;
using ModuleHandle = ModuleTag*;  // an HMODULE on Windows

// The program's own module: holds its dialog templates and raw-data resources.
ModuleHandle GetOwnModule();

// Ends the process and all its threads.
[[noreturn]] void ExitProcess(int exitCode);

// The program's command line as its platform takes it. Windows: none at all, the program takes no
// command line. Linux: --version and --help print these texts; anything else is refused in one
// line. -1 when the program goes on, otherwise the exit code it ends with.
int TakeCommandLine(int argc, char** argv, const char* versionText, const char* helpText);

}  // namespace platform
