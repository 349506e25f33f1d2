#include "platform/raw_resources.h"

#include "platform/win32/windows_api.h"

namespace platform {

RawResource FindRawResource(ModuleHandle module, int resourceId) {
  const HMODULE handle = reinterpret_cast<HMODULE>(module);
  HRSRC info = FindResourceA(handle, MAKEINTRESOURCEA(resourceId), MAKEINTRESOURCEA(10));  // RT_RCDATA
  if (!info) return {nullptr, 0};
  const DWORD size = SizeofResource(handle, info);
  HGLOBAL loaded = LoadResource(handle, info);
  if (!loaded) return {nullptr, 0};
  // A loaded resource is the module's mapped bytes; no LockResource is needed to read them.
  return {static_cast<const uint8_t*>(static_cast<const void*>(loaded)), static_cast<uint32_t>(size)};
}

}  // namespace platform
