// The song's seven instruments, every sample synthesised in code.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/xm_builder.h"

namespace song {

// Instrument numbers as the pattern cells name them.
enum InstrumentNumber : uint8_t {
  KickDrum = 1,
  SnareDrum,
  HiHat,
  Bass,
  Lead,
  Pad,
  Pulse,
};

// The drums are tuned so that this note plays their samples at the rate they were made for.
inline constexpr uint8_t DrumNote = 49;  // C-4

// In the order of InstrumentNumber.
std::vector<xm::InstrumentDescription> BuildInstruments();

}  // namespace song
