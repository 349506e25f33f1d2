// libFuzzer target: arbitrary bytes through the memory source into the loader. Whatever loads
// must keep the model's invariants, and every frame of every sample must lie in its block; then
// a few blocks are rendered from it, so the replay engine and the mixer meet the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "platform/heap.h"
#include "player/loader/load_module.h"
#include "player/mix_buffer.h"
#include "player/module_source.h"
#include "player/output_stream.h"

namespace {

using namespace quandrel;

// A smaller ceiling than the heap's own keeps each run fast; the loader's failure path is the same.
constexpr size_t FuzzBudget = size_t{8} << 20;

// About a fifth of a second: enough for rows, effects, envelopes and note starts to run.
constexpr int RenderedBlocks = 8;

OutputStream stream;

struct BudgetHeap {
  platform::HeapHandle heap;
  size_t left;
};

void* AllocateWithinBudget(void* context, size_t size) {
  BudgetHeap& budget = *static_cast<BudgetHeap*>(context);
  if (size > budget.left) return nullptr;
  budget.left -= size;
  return platform::AllocateZeroed(budget.heap, size);
}

void Require(bool condition) {
  if (!condition) std::abort();
}

// Reads every frame and cell the later stages may read, so the sanitizer sees any block that is
// too small, and checks the invariants they rely on.
uint32_t CheckModel(const Song& song) {
  uint32_t sum = 0;
  Require(song.channelCount >= 1 && song.channelCount <= MaxChannels);
  for (uint32_t i = 0; i < song.songLength; ++i) Require(song.orderTable[i] < song.patternSlotCount);
  for (uint32_t c = 0; c < song.channelCount; ++c) Require(song.channels[c].voice == &song.voices[2 * c]);
  for (uint32_t p = 0; p < song.patternSlotCount; ++p) {
    const PatternSlot& slot = song.patternTable[p];
    if (!slot.cells) continue;
    Require(slot.rowCount >= 1 && slot.rowCount <= MaxRowsWithCells);
    for (uint32_t n = 0; n < uint32_t{slot.rowCount} * song.channelCount; ++n) {
      Require(slot.cells[n].instrument <= song.instrumentCount);
      sum += slot.cells[n].note;
    }
  }
  const uint32_t records = song.instrumentCount ? song.instrumentCount : 1;
  for (uint32_t n = 0; n < records; ++n) {
    const Instrument& ins = song.instruments[n];
    for (uint32_t note = 0; note < SampleMapNotes; ++note) {
      const SampleHeader& s = *SampleForNote(ins, note);
      Require(s.length < SampleLengthLimit && s.loopStart <= s.length && s.loopLength <= s.length - s.loopStart);
      Require(s.loopMode == LoopNone ? s.loopStart == 0 && s.loopLength == s.length : s.loopLength > 0);
      sum += static_cast<uint16_t>(s.frames[s.length + SpareFrames - 1]);
    }
    for (uint32_t p = 0; p < 256; ++p) sum += ins.volumeEnvelope[p].value + ins.panningEnvelope[p].tick;
  }
  return sum;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BudgetHeap budget{platform::CreatePrivateHeap(), FuzzBudget};
  if (!budget.heap) return 0;
  Song song{};
  SongTitle title{};
  ModuleSource source;
  SetUpMemorySource(source, data, static_cast<uint32_t>(size));
  if (LoadModule(song, title, source, SongAllocator{&AllocateWithinBudget, &budget})) {
    volatile uint32_t sink = CheckModel(song);
    (void)sink;
    stream.nextBlock = 0;
    stream.stopAtEnd = true;
    for (int block = 0; block < RenderedBlocks; ++block) {
      if (RenderBlock(song, stream, mixBuffer) == BlockResult::SongEnded) break;
    }
  }
  Close(source);
  platform::DestroyPrivateHeap(budget.heap);
  return 0;
}
