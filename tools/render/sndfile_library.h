// libsndfile, loaded the first time one of its encoders is asked for. Linked in, it and the codec
// libraries it pulls in cost every run over a megabyte of memory and 2 ms of start-up, also the runs that
// write raw samples or stream WAV, which are written by hand.
#pragma once

#include <sndfile.h>

namespace quandrel::tools {

struct SndfileLibrary {
  decltype(&sf_open_virtual) openVirtual;
  decltype(&sf_set_string) setString;
  decltype(&sf_write_raw) writeRaw;
  decltype(&sf_write_int) writeInt;
  decltype(&sf_close) close;
  decltype(&sf_strerror) errorText;
  decltype(&sf_command) command;
  decltype(&sf_format_check) formatCheck;
};

// The library, loaded once and kept; nullptr where it cannot be loaded. Any thread.
const SndfileLibrary* Sndfile();

}  // namespace quandrel::tools
