#include "platform/process.h"

#include <errno.h>  // program_invocation_short_name

#include <cstdio>
#include <cstdlib>
#include <cstring>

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

int TakeCommandLine(int argc, char** argv, const char* versionText, const char* helpText) {
  if (argc < 2) return -1;
  const char* option = argv[1];
  if (argc == 2 && std::strcmp(option, "--version") == 0) return std::puts(versionText) < 0 ? 1 : 0;
  if (argc == 2 && (std::strcmp(option, "--help") == 0 || std::strcmp(option, "-h") == 0)) {
    return std::fputs(helpText, stdout) < 0 ? 1 : 0;
  }
  std::fprintf(stderr, "%s: %s: not an option of this program (it takes --help or --version)\n",
               program_invocation_short_name, option);
  return 2;
}

}  // namespace platform
