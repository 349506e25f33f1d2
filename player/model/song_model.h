// The in-memory form of one loaded module: song description, pattern table with unpacked cells,
// instruments with envelopes and note-to-sample maps, and samples as signed 16-bit frames.
// The loader builds it once; after that nothing writes it, so that several playbacks (a song
// and its length probe, say) can share one model. What playing changes lives in the playback
// state of the replay engine.
#pragma once

#include <cstdint>

namespace quandrel {

// Song flags.
inline constexpr uint16_t LinearFrequencyTable = 1;  // set: linear periods; clear: Amiga periods

// Envelope type bits.
inline constexpr uint8_t EnvelopeOn = 1;
inline constexpr uint8_t EnvelopeSustain = 2;
inline constexpr uint8_t EnvelopeLoop = 4;

// Sample loop modes; 3 (both loop bits of the file) is kept as read and plays without a loop.
inline constexpr uint8_t LoopNone = 0;
inline constexpr uint8_t LoopForward = 1;
inline constexpr uint8_t LoopPingPong = 2;

inline constexpr uint8_t AdpcmPacking = 0xAD;  // sample data is 4-bit ADPCM

// Limits of the model.
inline constexpr uint32_t MaxChannels = 64;
inline constexpr uint32_t MaxSongLength = 256;
inline constexpr uint32_t MaxRowsWithCells = 256;
inline constexpr uint32_t SamplesPerInstrument = 16;
inline constexpr uint32_t MaxInstruments = 255;
inline constexpr uint32_t MaxSamples = MaxInstruments * SamplesPerInstrument;
inline constexpr uint32_t SampleMapNotes = 96;
inline constexpr uint32_t EnvelopePoints = 12;
inline constexpr uint32_t SampleLengthLimit = uint32_t{1} << 22;  // lengths are below this
inline constexpr uint32_t SpareFrames = 3;  // frames behind the last one: guard frame, interpolation, odd ADPCM nibble
inline constexpr uint32_t SongTitleSize = 21;  // 20 characters and the terminating zero

// One pattern cell, five bytes as read (instrument numbers above the song's count become 0).
struct Cell {
  uint8_t note;        // 0 none, 1..96 a note, 97 key off, larger kept as read
  uint8_t instrument;  // 0 none, else 1..instrumentCount
  uint8_t volume;      // volume-column byte
  uint8_t effect;
  uint8_t parameter;
};
static_assert(sizeof(Cell) == 5);

struct PatternSlot {
  uint16_t rowCount;  // 1..256 with cells; as read (even 0 or above 256) without
  Cell* cells;        // rowCount x channelCount cells, row by row; nullptr for a stored pattern without data
};

struct EnvelopePoint {
  uint16_t tick;
  uint16_t value;
};

// The 12 stored points of an envelope. Point counts and sustain/loop indices are kept as the file
// gives them (up to 255), so every read goes through the index operator, which gives indices past
// the stored points the last stored point: such an envelope holds at point 11 instead of reading
// past the record.
struct EnvelopePointTable {
  EnvelopePoint points[EnvelopePoints];

  EnvelopePoint& operator[](uint32_t index) { return points[index < EnvelopePoints ? index : EnvelopePoints - 1]; }
  const EnvelopePoint& operator[](uint32_t index) const {
    return points[index < EnvelopePoints ? index : EnvelopePoints - 1];
  }
};
static_assert(sizeof(EnvelopePointTable) == 4 * EnvelopePoints);

// A sample and, in the same allocation right behind the header, its length + 3 frames.
// Invariants after loading: loopStart <= length, loopStart + loopLength <= length; LoopNone has
// loopStart 0 and loopLength == length; any other mode has loopLength > 0; the frame at
// loopStart + loopLength is the guard frame (forward: copy of frames[loopStart]; ping-pong: copy
// of the frame before it); frames from length on are zero unless the guard or ADPCM rule wrote them.
struct SampleHeader {
  uint32_t length;      // frames, below SampleLengthLimit
  uint32_t loopStart;   // frames
  uint32_t loopLength;  // frames
  uint8_t volume;
  int8_t finetune;
  uint8_t is16Bit;  // loader only
  uint8_t panning;
  int8_t relativeNote;
  uint8_t packing;  // loader only
  uint8_t loopMode;
  uint16_t number;  // 1..sampleCount in load order; 0 for the song's EmptySample
  int16_t* frames;  // length + SpareFrames frames, stored right after this header
};

struct Instrument {
  SampleHeader* samples[SamplesPerInstrument];  // slots from the sample count up are nullptr
  uint8_t sampleMap[SampleMapNotes];            // sample slot for notes 0..95
  EnvelopePointTable volumeEnvelope;
  EnvelopePointTable panningEnvelope;
  uint8_t volumePointCount;
  uint8_t panningPointCount;
  uint8_t volumeSustain;
  uint8_t volumeLoopStart;
  uint8_t volumeLoopEnd;
  uint8_t panningSustain;
  uint8_t panningLoopStart;
  uint8_t panningLoopEnd;
  uint8_t volumeType;   // EnvelopeOn | EnvelopeSustain | EnvelopeLoop; 0 below two points
  uint8_t panningType;  // likewise
  uint8_t vibratoType;
  uint8_t vibratoSweep;
  uint8_t vibratoDepth;
  uint8_t vibratoRate;
  uint16_t fadeout;  // twice the file's value, kept to 16 bits
};

// The static description of the song. Holds its own EmptySample, whose frames point into the
// record itself: a model is never copied.
struct SongModel {
  SongModel() = default;
  SongModel(const SongModel&) = delete;
  SongModel& operator=(const SongModel&) = delete;

  PatternSlot* patternTable;  // patternSlotCount entries, by pattern number
  uint16_t patternSlotCount;
  // instrumentCount records, instrument n (1-based in cells) at index n - 1. A song without
  // instruments still has one zeroed record here, so that a channel's instrument index 0 always
  // names a record (it plays the EmptySample).
  Instrument* instruments;
  uint8_t instrumentCount;
  uint32_t channelCount;     // 1..64
  uint16_t songLength;       // 1..256
  uint16_t restartPosition;  // as read
  uint16_t flags;            // LinearFrequencyTable
  uint16_t defaultSpeed;     // as read, 0 allowed
  uint16_t defaultBpm;       // as read, 0 allowed
  uint8_t orderTable[256];
  uint8_t globalVolumeSlideSpeed;  // the Hxy memory a playback starts with: the channel word's high byte
  uint16_t sampleCount;            // samples loaded, numbered 1..sampleCount

  // The stand-in for a missing sample: every field zero, zero frames, no loop.
  SampleHeader emptySample;
  int16_t emptyFrames[SpareFrames];
};

// The song's name: printable bytes 0x20..0x7F of the file's module name, zero-terminated.
struct SongTitle {
  char text[SongTitleSize];
};

// Makes the model's EmptySample the stand-in it is (zero fields, zero frames): the loader does
// this first, so that a model is usable even when its load fails early.
void ResetEmptySample(SongModel& song);

// The sample that note 0..95 plays on the instrument, or the song's EmptySample when the note is
// 96 or more or its map entry names no slot (16 or above) or an empty slot.
const SampleHeader& SampleForNote(const SongModel& song, const Instrument& instrument, uint32_t note);

}  // namespace quandrel
