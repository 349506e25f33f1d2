// The embedded song as a module description and as the bytes of its XM file.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/xm_builder.h"

namespace song {

xm::ModuleDescription QuandrelModule();
std::vector<uint8_t> BuildQuandrelSong();

}  // namespace song
