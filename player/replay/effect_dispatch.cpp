#include "player/replay/effect_dispatch.h"

#include <array>
#include <type_traits>

#include "player/replay/effect_handlers.h"
#include "player/replay/sequencing_effects.h"

namespace quandrel {

namespace {

void NoEffect(ChannelContext&, uint8_t) {}

// A table with exactly one named handler per slot: its size is the number of handlers given, and
// each must be a function (a null pointer does not compile), so no slot can be left empty.
template <typename... Handlers>
constexpr std::array<EffectHandler, sizeof...(Handlers)> HandlerTable(Handlers... handlers) {
  static_assert((std::is_function_v<std::remove_pointer_t<Handlers>> && ...), "every slot names a handler");
  return {handlers...};
}

constexpr auto extendedRowStartHandlers = HandlerTable(  //
    NoEffect,                                            // E0y
    FinePortamentoUp,                                    // E1y
    FinePortamentoDown,                                  // E2y
    NoEffect,                                            // E3y
    VibratoControl,                                      // E4y
    SetFinetune,                                         // E5y
    PatternLoop,                                         // E6y
    TremoloControl,                                      // E7y
    SetCoarsePanning,                                    // E8y
    NoEffect,                                            // E9y retrigger: later ticks only
    FineVolumeSlideUp,                                   // EAy
    FineVolumeSlideDown,                                 // EBy
    NoEffect,                                            // ECy note cut: later ticks only
    NoteDelayRowStart,                                   // EDy
    PatternDelay,                                        // EEy
    NoEffect);                                           // EFy

constexpr auto extendedTickHandlers = HandlerTable(  //
    NoEffect,                                        // E0y
    NoEffect,                                        // E1y
    NoEffect,                                        // E2y
    NoEffect,                                        // E3y
    NoEffect,                                        // E4y
    NoEffect,                                        // E5y
    NoEffect,                                        // E6y
    NoEffect,                                        // E7y
    NoEffect,                                        // E8y
    RetriggerTick,                                   // E9y
    NoEffect,                                        // EAy
    NoEffect,                                        // EBy
    NoteCutTick,                                     // ECy
    NoteDelayTick,                                   // EDy: the delayed start at tick y
    NoEffect,                                        // EEy
    NoEffect);                                       // EFy

void ExtendedRowStart(ChannelContext& context, uint8_t parameter) {
  extendedRowStartHandlers[HighNibble(parameter)](context, LowNibble(parameter));
}

void ExtendedTick(ChannelContext& context, uint8_t parameter) {
  extendedTickHandlers[HighNibble(parameter)](context, LowNibble(parameter));
}

// Indexed by effect number; slot 0 is never dispatched at the row start.
constexpr auto rowStartHandlers = HandlerTable(  //
    NoEffect,                                    // 0 arpeggio: later ticks only
    SetPortaSpeed,                               // 1 portamento up
    SetPortaSpeed,                               // 2 portamento down: the same memory
    TonePortamentoRowStart,                      // 3
    VibratoRowStart,                             // 4
    TonePortaVolumeSlideRowStart,                // 5
    VibratoVolumeSlideRowStart,                  // 6
    TremoloRowStart,                             // 7
    SetPanning,                                  // 8
    SampleOffset,                                // 9
    SetVolumeSlideSpeed,                         // A volume slide
    PositionJump,                                // B
    SetVolume,                                   // C
    PatternBreak,                                // D
    ExtendedRowStart,                            // E
    SetSpeedOrTempo,                             // F
    SetGlobalVolume,                             // G
    SetGlobalVolumeSlideSpeed,                   // H global volume slide
    NoEffect,                                    // I
    NoEffect,                                    // J
    NoEffect,                                    // K key off: the row step sets `released`
    SetEnvelopePosition,                         // L
    NoEffect,                                    // M
    NoEffect,                                    // N
    NoEffect,                                    // O
    SetPanningSlideSpeed,                        // P panning slide
    NoEffect,                                    // Q
    MultiRetrigRowStart,                         // R
    NoEffect,                                    // S
    TremorRowStart,                              // T
    NoEffect,                                    // U
    NoEffect,                                    // V
    NoEffect,                                    // W
    ExtraFinePortamento);                        // X

constexpr auto tickHandlers = HandlerTable(  //
    ArpeggioTick,                            // 0
    PortamentoUpTick,                        // 1
    PortamentoDownTick,                      // 2
    TonePortamentoTick,                      // 3
    VibratoTick,                             // 4
    TonePortaVolumeSlideTick,                // 5
    VibratoVolumeSlideTick,                  // 6
    TremoloTick,                             // 7
    NoEffect,                                // 8
    NoEffect,                                // 9
    VolumeSlideTick,                         // A
    NoEffect,                                // B
    NoEffect,                                // C
    NoEffect,                                // D
    ExtendedTick,                            // E
    NoEffect,                                // F
    NoEffect,                                // G
    GlobalVolumeSlideTick,                   // H
    NoEffect,                                // I
    NoEffect,                                // J
    NoEffect,                                // K
    NoEffect,                                // L
    NoEffect,                                // M
    NoEffect,                                // N
    NoEffect,                                // O
    PanningSlideTick,                        // P
    NoEffect,                                // Q
    MultiRetrigTick,                         // R
    NoEffect,                                // S
    TremorTick);                             // T

static_assert(rowStartHandlers.size() == LastRowStartEffect + 1 && tickHandlers.size() == LastTickEffect + 1);
static_assert(extendedRowStartHandlers.size() == 16 && extendedTickHandlers.size() == 16);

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
