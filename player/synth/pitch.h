// Pitch: notes to periods, periods to frequencies, frequencies to the mixer's 32.32 step at the
// output rate. `linearTable` is the song's LinearFrequencyTable flag (else Amiga periods).
#pragma once

#include <cstdint>

namespace quandrel {

constexpr uint32_t FloorFrequency = 40;  // played when period + offset is not positive

// `note` is the real note (0 = cell note 1, relative note applied); `finetune` in 1/128 semitone.
int32_t NoteToPeriod(int32_t note, int8_t finetune, bool linearTable);

// `periodDelta` is added to the period in the Amiga table and to the pitch in the linear table.
uint32_t PeriodToFrequency(int32_t period, int32_t periodDelta, bool linearTable);

// frequency * 2^32 / framesPerSecond, rounded down.
uint64_t FrequencyToStep(uint32_t frequency, uint32_t framesPerSecond);

// The Amiga period of a note before finetune: 13.375 * 2^((132 - note) / 12), rounded.
int32_t AmigaBasePeriod(int32_t note);

}  // namespace quandrel
