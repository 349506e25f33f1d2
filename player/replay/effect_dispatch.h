// Effect commands, dispatched by effect number: one table for the row start (effects 1..33) and
// one for the later ticks of a row (effects 0..29); the extended effect E by its high nibble.
#pragma once

#include <cstdint>

#include "player/replay/channel_context.h"

namespace quandrel {

inline constexpr uint8_t LastRowStartEffect = 33;  // X
inline constexpr uint8_t LastTickEffect = 29;      // T

// Effect numbers of the module format (A = 10 ... X = 33).
enum EffectNumber : uint8_t {
  EffectArpeggio = 0,
  EffectPortamentoUp = 1,
  EffectPortamentoDown = 2,
  EffectTonePortamento = 3,
  EffectVibrato = 4,
  EffectTonePortaVolumeSlide = 5,
  EffectVibratoVolumeSlide = 6,
  EffectTremolo = 7,
  EffectSetPanning = 8,
  EffectSampleOffset = 9,
  EffectVolumeSlide = 10,
  EffectPositionJump = 11,
  EffectSetVolume = 12,
  EffectPatternBreak = 13,
  EffectExtended = 14,
  EffectSpeedOrTempo = 15,
  EffectSetGlobalVolume = 16,
  EffectGlobalVolumeSlide = 17,
  EffectKeyOff = 20,
  EffectSetEnvelopePosition = 21,
  EffectPanningSlide = 25,
  EffectMultiRetrig = 27,
  EffectTremor = 29,
  EffectExtraFinePortamento = 33,
};

using EffectHandler = void (*)(ChannelContext& context, uint8_t parameter);

// Effect 0 and numbers above 33 do nothing at the row start.
void RunRowStartEffect(ChannelContext& context, uint8_t effect, uint8_t parameter);

// Numbers above 29 do nothing on later ticks.
void RunTickEffect(ChannelContext& context, uint8_t effect, uint8_t parameter);

}  // namespace quandrel
