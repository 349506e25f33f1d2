// Writes the fuzz target's seed corpus: modules from the XM builder, one file each, into the
// directory named on the command line.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/xm_builder.h"

namespace {

std::vector<xm::ModuleDescription> Seeds() {
  std::vector<xm::ModuleDescription> seeds(1);  // the plain module

  xm::ModuleDescription full;
  full.name = "seed\tall kinds";
  full.channelWord = 2;
  full.songLength = 3;
  // Order 3 lies past the three patterns described below (0 to 2), so this seed also plays an
  // order entry with no stored pattern.
  full.orders = {0, 1, 3};
  full.patterns = {
      xm::PatternDescription{.rows = 4,
                             .cells = {{.note = 49, .instrument = 1, .volume = 0x40, .effect = 0x0C, .parameter = 0x20},
                                       {.note = 97},
                                       {.instrument = 2, .effect = 3}}},
      xm::PatternDescription{.rows = 2, .headerLength = 12},
      xm::PatternDescription{.rows = 0, .packedData = std::vector<uint8_t>{}, .packedSize = 0}};
  xm::InstrumentDescription ins;
  // Cycles through the three samples below, so neighbouring keys reach different ones: entry 0
  // maps to sample 0, entry 4 to 1 and entry 95 to 2.
  for (int i = 0; i < 96; ++i) ins.sampleMap[i] = static_cast<uint8_t>(i % 3);
  ins.volumeEnvelope = {.points = {{0, 64}, {8, 20}, {16, 0}}, .sustain = 1, .loopStart = 0, .loopEnd = 2, .type = 7};
  ins.panningEnvelope = {.points = {{0, 32}, {4, 0}}, .type = 1};
  ins.vibratoType = 1, ins.vibratoSweep = 4, ins.vibratoDepth = 8, ins.vibratoRate = 2, ins.fadeout = 512;
  // One sample for each encoding the builder offers here: 8-bit deltas, 16-bit deltas and ADPCM.
  // The last states its length by hand, since its data is a 16-entry table followed by three
  // packed bytes.
  ins.samples = {
      xm::SampleDescription{
          .data = xm::DeltaCode8({1, 50, -50, 100, -100, 0}), .loopStart = 1, .loopLength = 3, .type = 1},
      xm::SampleDescription{
          .data = xm::DeltaCode16({1000, -1000, 30000, -30000}), .loopStart = 2, .loopLength = 4, .type = 0x12},
      xm::SampleDescription{
          .data = xm::AdpcmData({0, 1, 2, 4, 8, 16, 32, 64, -1, -2, -4, -8, -16, -32, -64, 0}, {0x12, 0x9F, 0x70}),
          .length = 5,
          .packing = 0xAD}};
  full.instruments = {
      ins, xm::InstrumentDescription{},
      xm::InstrumentDescription{
          .headerSize = 200, .sampleHeaderSize = 30, .samples = {xm::SampleDescription{.data = {1, 2, 3, 4, 5}}}}};
  seeds.push_back(full);

  xm::ModuleDescription wide;
  // 64 channels is the most a playable module may have; the single row keeps the seed small.
  wide.channelWord = 64;
  wide.patterns = {xm::PatternDescription{.rows = 1}};
  seeds.push_back(wide);
  return seeds;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  int n = 0;
  for (const xm::ModuleDescription& seed : Seeds()) {
    const std::vector<uint8_t> bytes = xm::BuildModule(seed);
    // The directory must exist already, because ofstream creates none. Binary mode keeps a 0x0A
    // byte from being expanded to two bytes on Windows. The files come out as seed-0.xm to
    // seed-2.xm, replacing earlier ones of those names.
    std::ofstream file(std::string(argv[1]) + "/seed-" + std::to_string(n++) + ".xm", std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A stream that failed to open is caught here too, since writing to it leaves it in the failed
    // state.
    if (!file) return 1;
  }
  return 0;
}
