#include "player/replay/effect_dispatch.h"

#include <array>
#include <cstddef>

#include "player/replay/effect_handlers.h"
#include "player/replay/sequencing_effects.h"

namespace quandrel {

namespace {

void NoEffect(ChannelContext&, uint8_t) {}

constexpr std::array<EffectHandler, 16> extendedRowStartHandlers = {
    NoEffect,             // E0y
    FinePortamentoUp,     // E1y
    FinePortamentoDown,   // E2y
    NoEffect,             // E3y
    VibratoControl,       // E4y
    SetFinetune,          // E5y
    PatternLoop,          // E6y
    TremoloControl,       // E7y
    SetCoarsePanning,     // E8y
    NoEffect,             // E9y retrigger: later ticks only
    FineVolumeSlideUp,    // EAy
    FineVolumeSlideDown,  // EBy
    NoEffect,             // ECy note cut: later ticks only
    NoteDelayRowStart,    // EDy
    PatternDelay,         // EEy
    NoEffect,             // EFy
};

constexpr std::array<EffectHandler, 16> extendedTickHandlers = {
    NoEffect,       // E0y
    NoEffect,       // E1y
    NoEffect,       // E2y
    NoEffect,       // E3y
    NoEffect,       // E4y
    NoEffect,       // E5y
    NoEffect,       // E6y
    NoEffect,       // E7y
    NoEffect,       // E8y
    RetriggerTick,  // E9y
    NoEffect,       // EAy
    NoEffect,       // EBy
    NoteCutTick,    // ECy
    NoteDelayTick,  // EDy: the delayed start at tick y
    NoEffect,       // EEy
    NoEffect,       // EFy
};

void ExtendedRowStart(ChannelContext& context, uint8_t parameter) {
  extendedRowStartHandlers[HighNibble(parameter)](context, LowNibble(parameter));
}

void ExtendedTick(ChannelContext& context, uint8_t parameter) {
  extendedTickHandlers[HighNibble(parameter)](context, LowNibble(parameter));
}

// Indexed by effect number; slot 0 is never dispatched at the row start.
constexpr std::array<EffectHandler, LastRowStartEffect + 1> rowStartHandlers = {
    NoEffect,                      // 0 arpeggio: later ticks only
    SetPortaSpeed,                 // 1 portamento up
    SetPortaSpeed,                 // 2 portamento down: the same memory
    TonePortamentoRowStart,        // 3
    VibratoRowStart,               // 4
    TonePortaVolumeSlideRowStart,  // 5
    VibratoVolumeSlideRowStart,    // 6
    TremoloRowStart,               // 7
    SetPanning,                    // 8
    SampleOffset,                  // 9
    SetVolumeSlideSpeed,           // A volume slide
    PositionJump,                  // B
    SetVolume,                     // C
    PatternBreak,                  // D
    ExtendedRowStart,              // E
    SetSpeedOrTempo,               // F
    SetGlobalVolume,               // G
    SetGlobalVolumeSlideSpeed,     // H global volume slide
    NoEffect,                      // I
    NoEffect,                      // J
    NoEffect,                      // K key off: the row step sets `released`
    SetEnvelopePosition,           // L
    NoEffect,                      // M
    NoEffect,                      // N
    NoEffect,                      // O
    SetPanningSlideSpeed,          // P panning slide
    NoEffect,                      // Q
    MultiRetrigRowStart,           // R
    NoEffect,                      // S
    TremorRowStart,                // T
    NoEffect,                      // U
    NoEffect,                      // V
    NoEffect,                      // W
    ExtraFinePortamento,           // X
};

constexpr std::array<EffectHandler, LastTickEffect + 1> tickHandlers = {
    ArpeggioTick,              // 0
    PortamentoUpTick,          // 1
    PortamentoDownTick,        // 2
    TonePortamentoTick,        // 3
    VibratoTick,               // 4
    TonePortaVolumeSlideTick,  // 5
    VibratoVolumeSlideTick,    // 6
    TremoloTick,               // 7
    NoEffect,                  // 8
    NoEffect,                  // 9
    VolumeSlideTick,           // A
    NoEffect,                  // B
    NoEffect,                  // C
    NoEffect,                  // D
    ExtendedTick,              // E
    NoEffect,                  // F
    NoEffect,                  // G
    GlobalVolumeSlideTick,     // H
    NoEffect,                  // I
    NoEffect,                  // J
    NoEffect,                  // K
    NoEffect,                  // L
    NoEffect,                  // M
    NoEffect,                  // N
    NoEffect,                  // O
    PanningSlideTick,          // P
    NoEffect,                  // Q
    MultiRetrigTick,           // R
    NoEffect,                  // S
    TremorTick,                // T
};

// Every slot names a handler: a table given too few entries would leave null slots at its end.
template <std::size_t N>
constexpr bool EverySlotFilled(const std::array<EffectHandler, N>& table) {
  for (const EffectHandler handler : table) {
    if (handler == nullptr) return false;
  }
  return true;
}
static_assert(rowStartHandlers.size() == LastRowStartEffect + 1 && tickHandlers.size() == LastTickEffect + 1);
static_assert(EverySlotFilled(rowStartHandlers) && EverySlotFilled(tickHandlers));
static_assert(EverySlotFilled(extendedRowStartHandlers) && EverySlotFilled(extendedTickHandlers));

}  // namespace

void RunRowStartEffect(ChannelContext& context, uint8_t effect, uint8_t parameter) {
  if (effect == EffectArpeggio || effect > LastRowStartEffect) return;
  rowStartHandlers[effect](context, parameter);
}

void RunTickEffect(ChannelContext& context, uint8_t effect, uint8_t parameter) {
  if (effect > LastTickEffect) return;
  tickHandlers[effect](context, parameter);
}

}  // namespace quandrel
