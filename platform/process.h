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

}  // namespace platform
