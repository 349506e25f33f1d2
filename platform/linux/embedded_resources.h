// The raw-data resources built into a Linux binary: a table generated from resources/ at build
// time (cmake/GenerateRawResources.cmake), one per executable, ended by an entry of id 0.
#pragma once

#include <cstdint>

namespace platform::linux_impl {

struct EmbeddedResource {
  int id;
  const unsigned char* data;
  uint32_t size;
};

extern const EmbeddedResource embeddedResources[];

}  // namespace platform::linux_impl
