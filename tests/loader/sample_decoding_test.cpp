// Sample decoding: delta PCM in 8 and 16 bits, 4-bit ADPCM, loop clamping and guard frames,
// loaded through the whole loader. A marker sample after each one shows how many data bytes the
// sample took.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/support/model_invariants.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

using namespace quandrel;
using xm::SampleDescription;

// None of the cases below uses this byte in its data, so finding it at the start of the next
// sample is no accident.
constexpr uint8_t MarkerByte = 0x5A;

// Entry n holds n, so each nibble is its own delta. The low nibble comes first: 0x21 adds 1, then
// 2, and gives frames 0x100 and 0x300.
std::array<int8_t, 16> IdentityTable() {
  std::array<int8_t, 16> table;
  std::iota(table.begin(), table.end(), int8_t{0});
  return table;
}

// Lets a case list the frames it wants rather than their differences: 1, 2, 3 is stored as 1, 1,
// 1.
std::vector<uint8_t> DeltaFrames(std::initializer_list<int8_t> values) { return xm::DeltaCode8(values); }

// 100 bytes of words and a 101st byte, which the 50-frame sample leaves to the next sample.
std::vector<uint8_t> OddLength16BitData() {
  // The first word is 7 and the other 49 are 0, since each is the difference from the frame
  // before, so all 50 frames decode to 7.
  std::vector<uint8_t> data = xm::DeltaCode16(std::vector<int16_t>(50, 7));
  data.push_back(0x33);
  return data;
}

struct DecodeCase {
  const char* name;
  SampleDescription sample;
  std::vector<int16_t> frames;  // expected frames from index 0, spare frames included where listed
  // What the model should hold after clamping, counted in frames, whereas a 16-bit sample states
  // them in bytes: start 2 and length 5 become 1 and 2.
  uint32_t length, loopStart, loopLength;
  uint8_t loopMode;
};

TEST(SampleDecoding, DecodesAndClampsAsTheFileSays) {
  // The lists run past the length where a guard or spare frame matters. An ADPCM byte yields two
  // frames, so length 5 writes a sixth while the length stays 5. A loop over frames 4 to 7 puts
  // frame 4 (0x500) in frame 8; a ping-pong loop over 0 to 7 repeats frame 7 (0x800) there. A loop
  // from 50 of length 100 in 120 frames is cut to 70.
  const DecodeCase cases[] = {
      {"8-bit deltas", {.data = {0x10, 0x10, 0xF0}}, {0x1000, 0x2000, 0x1000, 0, 0, 0}, 3, 0, 3, LoopNone},
      {"16-bit deltas wrap", {.data = {0xFF, 0x7F, 0x01, 0x00}, .type = 0x10}, {32767, -32768, 0}, 2, 0, 2, LoopNone},
      {"ADPCM",
       {.data = xm::AdpcmData(IdentityTable(), {0x21}), .length = 2, .packing = AdpcmPacking},
       {0x0100, 0x0300, 0},
       2,
       0,
       2,
       LoopNone},
      {"ADPCM of odd length 5 writes a sixth frame",
       {.data = xm::AdpcmData(IdentityTable(), {0x11, 0x11, 0x11}), .length = 5, .packing = AdpcmPacking},
       {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0},
       5,
       0,
       5,
       LoopNone},
      {"ADPCM with negative deltas",
       {.data = xm::AdpcmData({0, -1, 2}, {0x21, 0x11}), .length = 4, .packing = AdpcmPacking},
       {-0x100, 0x100, 0, -0x100},
       4,
       0,
       4,
       LoopNone},
      {"ADPCM of length 0 still has its table",
       {.data = xm::AdpcmData(IdentityTable(), {}), .length = 0, .packing = AdpcmPacking},
       {0, 0, 0},
       0,
       0,
       0,
       LoopNone},
      {"16-bit ADPCM decodes as 8-bit nibbles",
       {.data = xm::AdpcmData(IdentityTable(), {0x21}), .length = 4, .type = 0x10, .packing = AdpcmPacking},
       {0x0100, 0x0300, 0},
       2,
       0,
       2,
       LoopNone},
      {"16-bit odd byte length leaves its last byte to the next sample",
       {.data = OddLength16BitData(), .type = 0x10},
       {7, 7, 7},
       50,
       0,
       50,
       LoopNone},
      {"loop length clamped",
       {.data = std::vector<uint8_t>(120, 1), .loopStart = 50, .loopLength = 100, .type = 1},
       {0x100, 0x200},
       120,
       50,
       70,
       LoopForward},
      {"loop start past the end: no loop",
       {.data = std::vector<uint8_t>(120, 1), .loopStart = 200, .loopLength = 10, .type = 1},
       {0x100},
       120,
       0,
       120,
       LoopNone},
      {"forward loop of length 0: no loop",
       {.data = {1, 1, 1}, .loopStart = 1, .loopLength = 0, .type = 1},
       {0x100, 0x200, 0x300, 0},
       3,
       0,
       3,
       LoopNone},
      {"loop bits 3 are kept and write no guard",
       {.data = DeltaFrames({1, 2, 3, 4, 5, 6}), .loopStart = 1, .loopLength = 2, .type = 3},
       {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0},
       6,
       1,
       2,
       3},
      {"forward guard",
       {.data = DeltaFrames({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), .loopStart = 4, .loopLength = 4, .type = 1},
       {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800, 0x500, 0xA00, 0},
       10,
       4,
       4,
       LoopForward},
      {"ping-pong guard",
       {.data = DeltaFrames({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}), .loopStart = 0, .loopLength = 8, .type = 2},
       {0x100, 0x200, 0x300, 0x400, 0x500, 0x600, 0x700, 0x800, 0x800, 0xA00, 0},
       10,
       0,
       8,
       LoopPingPong},
      {"16-bit loop bounds halved",
       {.data = xm::DeltaCode16({1, 2, 3, 4}), .loopStart = 2, .loopLength = 5, .type = 0x11},
       {1, 2, 3, 2, 0},
       4,
       1,
       2,
       LoopForward},
      {"PCM of length 0", {.data = {}, .type = 1}, {0, 0, 0}, 0, 0, 0, LoopNone},
  };
  for (const DecodeCase& c : cases) {
    SCOPED_TRACE(c.name);
    xm::ModuleDescription m;
    xm::InstrumentDescription ins;
    // The data of both samples lies back to back, so the marker decodes correctly only if the
    // first sample took just the bytes it should.
    ins.samples = {c.sample, SampleDescription{.data = {MarkerByte}}};
    m.instruments = {ins};
    auto loaded = xm::LoadFromMemory(xm::BuildModule(m));
    ASSERT_TRUE(loaded->loaded);
    const SampleHeader& s = *loaded->model.instruments[0].samples[0];
    EXPECT_EQ(s.length, c.length);
    EXPECT_EQ(s.loopStart, c.loopStart);
    EXPECT_EQ(s.loopLength, c.loopLength);
    EXPECT_EQ(s.loopMode, c.loopMode);
    // Goes by the size of the list and not by the sample's length, so guard and spare frames are
    // compared too.
    for (size_t i = 0; i < c.frames.size(); ++i) EXPECT_EQ(s.frames[i], c.frames[i]) << "frame " << i;
    xm::ExpectSampleInvariants(s);
    // The marker: its one byte is right after the case's data, or one byte later when the case
    // left a byte of its own unread (the odd 16-bit byte).
    const SampleHeader& marker = *loaded->model.instruments[0].samples[1];
    // Only plain 16-bit data can leave a byte over, as two bytes make a frame. ADPCM is left out
    // because it decodes by nibbles even when the 16-bit flag is set.
    const bool oddByteLeft = c.sample.type & 0x10 && c.sample.packing != AdpcmPacking && c.sample.data.size() & 1;
    // With a byte left over, the marker starts on that byte, 0x33, and its first frame is 0x3300
    // in place of 0x5A00. `back()` is reached only for an odd size, so never on empty data.
    const uint8_t expectedMarker = oddByteLeft ? c.sample.data.back() : MarkerByte;
    EXPECT_EQ(marker.frames[0], static_cast<int16_t>(expectedMarker << 8)) << "bytes taken by the sample";
  }
}

}  // namespace
