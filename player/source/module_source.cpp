/*
 * Forwards open, read and close through the source's own function pointers, so a kind must be set
 * up first; seeking and counting work directly on its fields.
 */
#include "player/source/module_source.h"

namespace quandrel {

void Open(ModuleSource& source) { source.open(source); }

void Read(ModuleSource& source, void* destination, int32_t count) {
  source.read(source, static_cast<uint8_t*>(destination), count);
}

// Targets are worked out in 32 bits, as the stored position is.
void Seek(ModuleSource& source, int32_t offset, SeekMode mode) {
  const uint32_t target = mode == SeekMode::Relative
                              ? static_cast<uint32_t>(source.position) + static_cast<uint32_t>(offset)
                              : static_cast<uint32_t>(offset);
  // Position 10 moved by -20 gives 0xFFFFFFF6, which a file's size of 0xFFFFFFFF would admit; the
  // sign test refuses it.
  if (static_cast<int32_t>(target) < 0 || target > source.size) return;
  source.position = static_cast<int32_t>(target);
}

void Close(ModuleSource& source) { source.close(source); }

uint32_t BytesLeft(const ModuleSource& source) {
  if (source.position < 0) return 0;
  const uint32_t position = static_cast<uint32_t>(source.position);
  // Compared first because the unsigned difference would wrap: position 120 with 100 bytes held
  // gives 0.
  return position < source.heldBytes ? source.heldBytes - position : 0;
}

}  // namespace quandrel
