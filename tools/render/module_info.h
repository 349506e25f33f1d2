// --info: the facts of each module, on standard output, without rendering anything.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quandrel::tools {

// `inputs` as the job list names them (a path, "-", or empty for the embedded song), each opened
// at `rate`. The exit status: 0, or 1 when a module could not be read or loaded (told on standard
// error).
int PrintModuleInfo(const std::vector<std::string>& inputs, uint32_t rate);

}  // namespace quandrel::tools
