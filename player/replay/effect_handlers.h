// The handlers the effect tables dispatch to, by family. Row-start handlers run at tick 0 of a
// row, tick handlers on the later ticks; each takes the parameter byte, the extended ones (Exy)
// only its low nibble y.
#pragma once

#include <cstdint>

#include "player/replay/channel_context.h"

namespace quandrel {

// Pitch (pitch_effects.cpp).
void SetPortaSpeed(ChannelContext& context, uint8_t parameter);           // 1xx, 2xx row start
void PortamentoUpTick(ChannelContext& context, uint8_t parameter);        // 1xx
void PortamentoDownTick(ChannelContext& context, uint8_t parameter);      // 2xx
void TonePortamentoRowStart(ChannelContext& context, uint8_t parameter);  // 3xx
void TonePortamentoTick(ChannelContext& context, uint8_t parameter);      // 3xx
void VibratoRowStart(ChannelContext& context, uint8_t parameter);         // 4xy
void VibratoTick(ChannelContext& context, uint8_t parameter);             // 4xy, 6xy's vibrato
void ArpeggioTick(ChannelContext& context, uint8_t parameter);            // 0xy
void ExtraFinePortamento(ChannelContext& context, uint8_t parameter);     // Xxy
void FinePortamentoUp(ChannelContext& context, uint8_t y);                // E1y
void FinePortamentoDown(ChannelContext& context, uint8_t y);              // E2y
void VibratoControl(ChannelContext& context, uint8_t y);                  // E4y
void SetFinetune(ChannelContext& context, uint8_t y);                     // E5y

// Volume (volume_effects.cpp).
void TonePortaVolumeSlideRowStart(ChannelContext& context, uint8_t parameter);  // 5xy
void TonePortaVolumeSlideTick(ChannelContext& context, uint8_t parameter);      // 5xy
void VibratoVolumeSlideRowStart(ChannelContext& context, uint8_t parameter);    // 6xy
void VibratoVolumeSlideTick(ChannelContext& context, uint8_t parameter);        // 6xy
void TremoloRowStart(ChannelContext& context, uint8_t parameter);               // 7xy
void TremoloTick(ChannelContext& context, uint8_t parameter);                   // 7xy
void SetVolumeSlideSpeed(ChannelContext& context, uint8_t parameter);           // Axy row start
void VolumeSlideTick(ChannelContext& context, uint8_t parameter);               // Axy
void SetVolume(ChannelContext& context, uint8_t parameter);                     // Cxx
void SetGlobalVolume(ChannelContext& context, uint8_t parameter);               // Gxx
void SetGlobalVolumeSlideSpeed(ChannelContext& context, uint8_t parameter);     // Hxy row start
void GlobalVolumeSlideTick(ChannelContext& context, uint8_t parameter);         // Hxy
void TremorRowStart(ChannelContext& context, uint8_t parameter);                // Txy
void TremorTick(ChannelContext& context, uint8_t parameter);                    // Txy
void TremoloControl(ChannelContext& context, uint8_t y);                        // E7y
void FineVolumeSlideUp(ChannelContext& context, uint8_t y);                     // EAy
void FineVolumeSlideDown(ChannelContext& context, uint8_t y);                   // EBy

// Panning (panning_effects.cpp).
void SetPanning(ChannelContext& context, uint8_t parameter);            // 8xx
void SetPanningSlideSpeed(ChannelContext& context, uint8_t parameter);  // Pxy row start
void PanningSlideTick(ChannelContext& context, uint8_t parameter);      // Pxy
void SetCoarsePanning(ChannelContext& context, uint8_t y);              // E8y

// Note starts and ends (note_effects.cpp).
void SampleOffset(ChannelContext& context, uint8_t parameter);         // 9xx
void MultiRetrigRowStart(ChannelContext& context, uint8_t parameter);  // Rxy
void MultiRetrigTick(ChannelContext& context, uint8_t parameter);      // Rxy
void RetriggerTick(ChannelContext& context, uint8_t y);                // E9y
void NoteCutTick(ChannelContext& context, uint8_t y);                  // ECy
void NoteDelayRowStart(ChannelContext& context, uint8_t y);            // EDy
void NoteDelayTick(ChannelContext& context, uint8_t y);                // EDy

// The volume after a multi-retrig with volume change code 0..15 (code 0 keeps it). Unclamped:
// signed 32-bit arithmetic that wraps as two's complement.
int32_t RetrigVolume(uint8_t code, int32_t volume);

// The volume envelope's position (envelope_position.cpp).
void SetEnvelopePosition(ChannelContext& context, uint8_t parameter);  // Lxx

}  // namespace quandrel
