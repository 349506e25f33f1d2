// Volume and panning envelopes, advanced one tick at a time.
#pragma once

#include <cstdint>

#include "player/model/song_model.h"

namespace quandrel {

// An instrument's envelope as the model holds it.
struct EnvelopeShape {
  const EnvelopePointTable& points;  // indices past the 12 stored points read the last one
  int32_t pointCount;
  int32_t sustain;
  int32_t loopStart;
  int32_t loopEnd;
  uint8_t type;  // EnvelopeOn | EnvelopeSustain | EnvelopeLoop
};

EnvelopeShape VolumeEnvelopeOf(const Instrument& instrument);
EnvelopeShape PanningEnvelopeOf(const Instrument& instrument);

// Where a playing envelope stands, as fields of its owner.
struct EnvelopeCursor {
  int32_t& frame;
  int32_t& point;
  int32_t& slope;   // 16.16
  int32_t& value;   // 16.16
  int32_t& output;  // the envelope's value this tick
  uint8_t& ended;
};

// Advances the envelope by one tick: its frame, point, slope, value and output. `released`: the
// note is keyed off, so a sustain point no longer holds.
void AdvanceEnvelope(const EnvelopeShape& shape, const EnvelopeCursor& cursor, bool released);

}  // namespace quandrel
