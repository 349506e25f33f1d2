// Raw-data resources (RT_RCDATA) of a module.
// Windows: kernel32 (FindResourceA, SizeofResource, LoadResource). Linux: a table built into the binary.
#pragma once

#include <cstdint>

#include "platform/process.h"

namespace platform {

struct RawResource {
  const uint8_t* data;  // valid while the module is loaded; nullptr when there is no such resource
  uint32_t size;
};

RawResource FindRawResource(ModuleHandle module, int resourceId);

}  // namespace platform
