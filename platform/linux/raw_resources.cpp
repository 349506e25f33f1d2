#include "platform/raw_resources.h"

#include "platform/linux/embedded_resources.h"

namespace platform {

// A Linux binary has one module, so the handle names no choice here.
RawResource FindRawResource(ModuleHandle, int resourceId) {
  if (!linux_impl::embeddedResources) return {nullptr, 0};
  for (const linux_impl::EmbeddedResource* r = linux_impl::embeddedResources; r->data; ++r) {
    if (r->id == resourceId) return {r->data, r->size};
  }
  return {nullptr, 0};
}

}  // namespace platform
