#include "player/loader/sample_decoding.h"

#include <cstring>

namespace quandrel {
namespace {

// Bytes as the source delivered them, in the sample's own frame area: no other buffer is needed.
uint8_t* FrameBytes(SampleHeader& sample) { return reinterpret_cast<uint8_t*>(sample.frames); }

// The frame with an 8-bit value in its high byte, read as signed.
int16_t HighByteFrame(uint8_t value) { return static_cast<int16_t>(static_cast<uint16_t>(value << 8)); }

void DecodeAdpcm(ModuleSource& source, SampleHeader& sample) {
  const uint32_t packedBytes = (sample.length + 1) / 2;
  uint8_t deltaTable[16] = {};
  Read(source, deltaTable, 16);
  // The packed bytes sit at byte 3P of the 2 * length + 6 byte area; the two frames of packed
  // byte j (bytes 4j..4j+3) always end before the next unread packed byte.
  uint8_t* bytes = FrameBytes(sample);
  uint8_t* packed = bytes + 3 * packedBytes;
  Read(source, packed, static_cast<int32_t>(packedBytes));
  uint8_t value = 0;
  for (uint32_t j = 0; j < packedBytes; ++j) {
    const uint8_t b = packed[j];
    value = static_cast<uint8_t>(value + deltaTable[b & 15]);
    sample.frames[2 * j] = HighByteFrame(value);
    value = static_cast<uint8_t>(value + deltaTable[b >> 4]);
    sample.frames[2 * j + 1] = HighByteFrame(value);
  }
}

uint16_t Le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

void DecodeDeltaPcm(ModuleSource& source, SampleHeader& sample) {
  const uint32_t length = sample.length;
  uint8_t* bytes = FrameBytes(sample);
  uint16_t sum = 0;
  if (sample.is16Bit) {
    Read(source, bytes, static_cast<int32_t>(2 * length));
    for (uint32_t i = 0; i < length; ++i) {
      sum = static_cast<uint16_t>(sum + Le16(bytes + 2 * i));
      sample.frames[i] = static_cast<int16_t>(sum);
    }
    return;
  }
  Read(source, bytes, static_cast<int32_t>(length));
  // Widened from the last byte to the first: frame i covers bytes 2i and 2i + 1, which lie at or
  // past byte i and so have already been widened.
  for (uint32_t i = length; i-- > 0;) sample.frames[i] = HighByteFrame(bytes[i]);
  for (uint32_t i = 0; i < length; ++i) {
    sum = static_cast<uint16_t>(sum + static_cast<uint16_t>(sample.frames[i]));
    sample.frames[i] = static_cast<int16_t>(sum);
  }
}

// The mixer interpolates towards the frame after the loop's last one; make it the frame that
// follows in the loop's direction.
void WriteGuardFrame(SampleHeader& sample) {
  const uint32_t end = sample.loopStart + sample.loopLength;
  if (sample.loopMode == LoopForward) sample.frames[end] = sample.frames[sample.loopStart];
  if (sample.loopMode == LoopPingPong) sample.frames[end] = sample.frames[end - 1];
}

constexpr size_t LengthAt = 0;
constexpr size_t LoopStartAt = 4;
constexpr size_t LoopLengthAt = 8;
constexpr size_t VolumeAt = 12;
constexpr size_t FinetuneAt = 13;
constexpr size_t TypeAt = 14;
constexpr size_t PanningAt = 15;
constexpr size_t RelativeNoteAt = 16;
constexpr size_t PackingAt = 17;

constexpr uint32_t AdpcmTableBytes = 16;

// The bytes of a sample's data in the file.
uint64_t DataBytes(uint32_t length, uint8_t is16Bit, uint8_t packing) {
  if (packing == AdpcmPacking) return AdpcmTableBytes + (uint64_t{length} + 1) / 2;
  return uint64_t{length} << is16Bit;
}

// The most frames that `bytes` bytes of data give.
uint32_t FramesIn(uint64_t bytes, uint8_t is16Bit, uint8_t packing) {
  if (packing == AdpcmPacking)
    return bytes > AdpcmTableBytes ? static_cast<uint32_t>(2 * (bytes - AdpcmTableBytes)) : 0;
  return static_cast<uint32_t>(bytes >> is16Bit);
}

}  // namespace

SampleLoad ReadSampleHeaders(ModuleSource& source, SongAllocator& allocator, Instrument& instrument,
                             uint32_t sampleCount, uint32_t headerSize, SampleHeaderBuffer& headerBuffer) {
  SampleHeader headers[SamplesPerInstrument] = {};
  for (uint32_t k = 0; k < sampleCount && k < SamplesPerInstrument; ++k) {
    Read(source, headerBuffer.data(), static_cast<int32_t>(headerSize));
    const SampleHeaderBuffer& h = headerBuffer;
    const uint8_t type = h.U8<TypeAt>();
    SampleHeader& sample = headers[k];
    sample.is16Bit = (type >> 4) & 1;
    // The file counts bytes, the model frames.
    sample.length = h.Le32<LengthAt>() >> sample.is16Bit;
    sample.loopStart = h.Le32<LoopStartAt>() >> sample.is16Bit;
    sample.loopLength = h.Le32<LoopLengthAt>() >> sample.is16Bit;
    sample.loopMode = type & 3;
    sample.volume = h.U8<VolumeAt>();
    sample.finetune = h.S8<FinetuneAt>();
    sample.panning = h.U8<PanningAt>();
    sample.relativeNote = h.S8<RelativeNoteAt>();
    sample.packing = h.U8<PackingAt>();
    // Refused before any block is sized, so that length + 3 frames cannot wrap round.
    if (sample.length >= SampleLengthLimit) return SampleLoad::TooLong;
  }

  // The data follows the headers, sample after sample: what the source no longer holds is cut.
  uint64_t held = BytesLeft(source);
  bool cut = false;
  for (uint32_t k = 0; k < sampleCount && k < SamplesPerInstrument; ++k) {
    SampleHeader& sample = headers[k];
    const uint64_t bytes = DataBytes(sample.length, sample.is16Bit, sample.packing);
    if (bytes > held) {
      sample.length = std::min(sample.length, FramesIn(held, sample.is16Bit, sample.packing));
      cut = true;
    }
    held = bytes > held ? 0 : held - bytes;

    const uint32_t length = sample.length;
    if (sample.loopStart >= length) sample.loopStart = length;
    if (sample.loopLength > length - sample.loopStart) sample.loopLength = length - sample.loopStart;
    if (sample.loopMode == LoopNone || sample.loopLength == 0) {
      sample.loopStart = 0;
      sample.loopLength = length;
      sample.loopMode = LoopNone;
    }

    void* block = AllocZeroed(allocator, sizeof(SampleHeader) + (size_t{length} + SpareFrames) * sizeof(int16_t));
    if (!block) return SampleLoad::OutOfMemory;
    SampleHeader* stored = static_cast<SampleHeader*>(block);
    *stored = sample;
    stored->frames = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(block) + sizeof(SampleHeader));
    instrument.samples[k] = stored;
  }
  return cut ? SampleLoad::CutShort : SampleLoad::Loaded;
}

void ReadSampleData(ModuleSource& source, Instrument& instrument, uint32_t sampleCount) {
  for (uint32_t k = 0; k < sampleCount; ++k) {
    SampleHeader& sample = *instrument.samples[k];
    if (sample.packing == AdpcmPacking) {
      DecodeAdpcm(source, sample);
    } else {
      DecodeDeltaPcm(source, sample);
    }
    WriteGuardFrame(sample);
  }
}

}  // namespace quandrel
