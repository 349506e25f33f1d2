// Writes XM modules from a description with named fields, for test and fuzz fixtures. Every
// field has the value an ordinary file would have unless a test sets it; the header sizes can be
// set to odd values, and the builder then truncates or pads each header to the declared size,
// as such a file would be laid out.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace xm {

struct CellDescription {
  uint8_t note = 0;
  uint8_t instrument = 0;
  uint8_t volume = 0;
  uint8_t effect = 0;
  uint8_t parameter = 0;
};

struct PatternDescription {
  uint16_t rows = 64;
  std::vector<CellDescription> cells{};  // row by row, channel by channel; missing cells are empty
  uint32_t headerLength = 9;             // the header is padded with zeros (or cut) to this length
  // Packed cell bytes as stored, instead of packing `cells`.
  std::optional<std::vector<uint8_t>> packedData{};
  std::optional<uint16_t> packedSize{};  // the header's packed-size field; default: the data's size
};

struct EnvelopeDescription {
  std::vector<std::array<uint16_t, 2>> points{};  // (tick, value), at most 12 stored
  std::optional<uint8_t> pointCount{};            // default: points.size()
  uint8_t sustain = 0;
  uint8_t loopStart = 0;
  uint8_t loopEnd = 0;
  uint8_t type = 0;
};

struct SampleDescription {
  std::vector<uint8_t> data{};       // the sample's data bytes as stored in the file
  std::optional<uint32_t> length{};  // length field in bytes; default: data.size()
  uint32_t loopStart = 0;            // in bytes, as the file gives it
  uint32_t loopLength = 0;
  uint8_t volume = 64;
  int8_t finetune = 0;
  uint8_t type = 0;  // loop bits 0-1, bit 4: 16-bit
  uint8_t panning = 128;
  int8_t relativeNote = 0;
  uint8_t packing = 0;
  std::string name{};
};

struct InstrumentDescription {
  std::optional<uint32_t> headerSize{};   // default: 263 with samples, 29 without
  std::optional<uint16_t> sampleCount{};  // default: samples.size()
  uint32_t sampleHeaderSize = 40;         // headers are padded or cut to this size
  std::string name{};
  uint8_t type = 0;
  std::array<uint8_t, 96> sampleMap{};
  EnvelopeDescription volumeEnvelope{};
  EnvelopeDescription panningEnvelope{};
  uint8_t vibratoType = 0;
  uint8_t vibratoSweep = 0;
  uint8_t vibratoDepth = 0;
  uint8_t vibratoRate = 0;
  uint16_t fadeout = 0;
  std::vector<SampleDescription> samples{};
};

struct ModuleDescription {
  std::string idText = "Extended Module: ";
  std::string name{};  // 20 bytes, zero-padded; any byte values
  std::string trackerName = "builder";
  uint16_t version = 0x0104;
  uint32_t headerSize = 276;  // the header is padded or cut to 60 + headerSize bytes
  uint16_t songLength = 1;
  uint16_t restartPosition = 0;
  uint16_t channelWord = 4;
  std::optional<uint16_t> patternCount{};     // default: patterns.size()
  std::optional<uint16_t> instrumentCount{};  // default: instruments.size()
  uint16_t flags = 1;
  uint16_t tempo = 6;
  uint16_t bpm = 125;
  std::vector<uint8_t> orders = {0};  // padded with zeros to 256
  std::vector<PatternDescription> patterns = {PatternDescription{}};
  std::vector<InstrumentDescription> instruments{};
};

std::vector<uint8_t> BuildModule(const ModuleDescription& module);

// Packs cells as a tracker would: the compressed form unless all five fields are set.
std::vector<uint8_t> PackCells(const std::vector<CellDescription>& cells);

// Sample data as stored: frame values delta-coded in 8 or 16 bits, or 4-bit ADPCM.
std::vector<uint8_t> DeltaCode8(const std::vector<int8_t>& values);
std::vector<uint8_t> DeltaCode16(const std::vector<int16_t>& values);
std::vector<uint8_t> AdpcmData(const std::array<int8_t, 16>& deltaTable, const std::vector<uint8_t>& packedBytes);

}  // namespace xm
