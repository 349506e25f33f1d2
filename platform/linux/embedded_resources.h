// The raw-data resources built into a Linux binary: a table generated from resources/ at build
// time (cmake/GenerateRawResources.cmake), one per executable, ended by an entry of id 0. A
// binary that embeds nothing has no table: the reference is weak and then null.
#pragma once

#include <cstdint>

namespace platform::linux_impl {

struct EmbeddedResource {
  int id;
  const unsigned char* data;
  uint32_t size;
};

extern const EmbeddedResource embeddedResources[] __attribute__((weak));

}  // namespace platform::linux_impl
