// The causes of failed file operations in words a user reads.
#pragma once

#include <string>

namespace quandrel::tools {

// An errno value as a short phrase ("disk full", "permission denied"); `missingWord` is what
// ENOENT means where it happened ("file" for a module, "directory" for an output's place).
std::string CauseText(int errorNumber, const char* missingWord = "file or directory");

}  // namespace quandrel::tools
