#include "platform/process.h"

#include <cstdio>
#include <cstdlib>

namespace platform {

// A Linux binary is its one module; any non-null handle names it.
ModuleHandle GetOwnModule() {
  static char ownModule;
  return reinterpret_cast<ModuleHandle>(&ownModule);
}

// Like ExitProcess, no destructors or atexit handlers run; only the stdio buffers are written out.
void ExitProcess(int exitCode) {
  std::fflush(nullptr);
  std::_Exit(exitCode);
}

}  // namespace platform
