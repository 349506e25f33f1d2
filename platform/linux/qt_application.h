// The one QApplication behind the Linux stand-in's windows.
#pragma once

namespace platform::linux_impl {

// Creates the application if none exists yet. Returns false, after one line on stderr, when no
// display can be reached; Qt itself would abort the process there.
bool EnsureQtApplication();

}  // namespace platform::linux_impl
