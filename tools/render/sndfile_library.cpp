/*
 * Binds the encoder functions at run time. The first call of Sndfile loads the library, and later
 * calls get the same table or the same null without another try; Load accepts it only when each
 * function looked up is found.
 */
#include "tools/render/sndfile_library.h"

#include <dlfcn.h>

#include <optional>

namespace quandrel::tools {

namespace {

// The name its ABI has had since version 1.0; the package depends on it by that name.
constexpr char LibraryName[] = "libsndfile.so.1";

template <typename Function>
bool Find(void* library, const char* name, Function& function) {
  // The cast hides a mismatch, so the name must be that of the member it fills.
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

std::optional<SndfileLibrary> Load() {
  void* library = dlopen(LibraryName, RTLD_NOW | RTLD_LOCAL);
  if (!library) return std::nullopt;
  SndfileLibrary functions{};
  if (Find(library, "sf_open_virtual", functions.openVirtual) && Find(library, "sf_set_string", functions.setString) &&
      Find(library, "sf_write_raw", functions.writeRaw) && Find(library, "sf_write_int", functions.writeInt) &&
      Find(library, "sf_close", functions.close) && Find(library, "sf_strerror", functions.errorText) &&
      Find(library, "sf_command", functions.command) && Find(library, "sf_format_check", functions.formatCheck)) {
    // The handle is not kept and nothing here closes it: the table's pointers need the library to
    // stay loaded.
    return functions;
  }
  dlclose(library);
  return std::nullopt;
}

}  // namespace

const SndfileLibrary* Sndfile() {
  static const std::optional<SndfileLibrary> library = Load();
  return library ? &*library : nullptr;
}

}  // namespace quandrel::tools
