#include "player/loader/sample_decoding.h"

#include <cstring>

#include "player/loader/little_endian.h"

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

void DecodeDeltaPcm(ModuleSource& source, SampleHeader& sample) {
  const uint32_t length = sample.length;
  uint8_t* bytes = FrameBytes(sample);
  uint16_t sum = 0;
  if (sample.is16Bit) {
    Read(source, bytes, static_cast<int32_t>(2 * length));
    for (uint32_t i = 0; i < length; ++i) {
      sum = static_cast<uint16_t>(sum + ReadLe16(bytes + 2 * i));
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

}  // namespace

int ReadSampleHeaders(ModuleSource& source, const SongAllocator& allocator, Instrument& instrument,
                      uint32_t sampleCount, uint32_t headerSize, uint8_t (&headerBuffer)[SampleHeaderBufferSize]) {
  for (uint32_t k = 0; k < sampleCount; ++k) {
    Read(source, headerBuffer, static_cast<int32_t>(headerSize));
    const uint8_t* h = headerBuffer;
    const uint8_t type = h[14];
    const uint8_t is16Bit = (type >> 4) & 1;
    // The file counts bytes, the model frames.
    uint32_t length = ReadLe32(h + 0) >> is16Bit;
    uint32_t loopStart = ReadLe32(h + 4) >> is16Bit;
    uint32_t loopLength = ReadLe32(h + 8) >> is16Bit;
    // Refused before the block is sized, so that length + 3 frames cannot wrap round.
    if (length >= SampleLengthLimit) return 0;
    if (loopStart >= length) loopStart = length;
    if (loopLength > length - loopStart) loopLength = length - loopStart;
    uint8_t loopMode = type & 3;
    if (loopMode == LoopNone || loopLength == 0) {
      loopStart = 0;
      loopLength = length;
      loopMode = LoopNone;
    }

    void* block = AllocZeroed(allocator, sizeof(SampleHeader) + (size_t{length} + SpareFrames) * sizeof(int16_t));
    if (!block) return 0;
    SampleHeader* sample = static_cast<SampleHeader*>(block);
    sample->length = length;
    sample->loopStart = loopStart;
    sample->loopLength = loopLength;
    sample->volume = h[12];
    sample->finetune = static_cast<int8_t>(h[13]);
    sample->is16Bit = is16Bit;
    sample->panning = h[15];
    sample->relativeNote = static_cast<int8_t>(h[16]);
    sample->packing = h[17];
    sample->loopMode = loopMode;
    sample->frames = reinterpret_cast<int16_t*>(static_cast<uint8_t*>(block) + sizeof(SampleHeader));
    instrument.samples[k] = sample;
  }
  return 1;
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
