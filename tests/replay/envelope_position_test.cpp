// Lxx: the volume envelope's position, inside a segment, past the last point, with point counts
// beyond the stored points, and without a volume envelope.
#include <gtest/gtest.h>

#include <optional>

#include "tests/replay/effect_fixture.h"

namespace {

using namespace effects;

// Points (0, 64), (10, 0), (20, 32): slopes -419430 and 209715 per frame.
xm::ModuleDescription EnvelopeModule(uint8_t parameter, uint8_t type = quandrel::EnvelopeOn,
                                     std::optional<uint8_t> pointCount = std::nullopt) {
  // Row 0 starts the note and row 1 carries effect 21. At speed 6, row 1 begins at snapshot 6, so
  // the tests read the new position there and one further envelope step in snapshot 7.
  xm::ModuleDescription description = Module({{0, 0, NoteCell()}, {1, 0, EffectCell(21, parameter)}});
  xm::EnvelopeDescription& envelope = description.instruments[0].volumeEnvelope;
  envelope.points = {{0, 64}, {10, 0}, {20, 32}};
  envelope.pointCount = pointCount;
  envelope.type = type;
  return description;
}

TEST(SetEnvelopePosition, MovesTheVolumeEnvelope) {
  const struct {
    const char* name;
    uint8_t parameter;
    // slope and value are 16.16 fixed point, and envVolume is the value's whole part. Frame 5: 64
    // * 65536 - 5 * 419430 = 2097154, which gives 32; one slope later 1677724 gives 25. The
    // truncated slopes leave a remainder of 4 at frame 10 and make frame 20 read 31 until the next
    // step.
    int32_t frame, point, slope, value, envVolume, nextEnvVolume;
    uint8_t ended;
  } cases[] = {
      {"inside the first segment", 5, 5, 1, -419430, 2097154, 32, 25, 0},
      {"on a point", 10, 10, 1, -419430, 4, 0, 0, 0},
      {"inside the second segment", 15, 15, 2, 209715, 1048575, 15, 19, 0},
      {"on the last point", 20, 20, 2, 209715, 2097150, 31, 32, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = Load(EnvelopeModule(c.parameter));
    const auto trace = Play(*s, 8);
    const quandrel::ChannelState& channel = trace[6].channels[0];
    EXPECT_EQ(channel.volEnvFrame, c.frame);
    EXPECT_EQ(channel.volEnvPoint, c.point);
    EXPECT_EQ(channel.volEnvSlope, c.slope);
    EXPECT_EQ(channel.volEnvValue, c.value);
    EXPECT_EQ(channel.envVolume, c.envVolume);
    EXPECT_EQ(channel.volEnvEnded, c.ended);
    EXPECT_EQ(trace[7].channels[0].envVolume, c.nextEnvVolume) << "the envelope goes on from there";
  }
}

TEST(SetEnvelopePosition, BeyondTheLastPointFreezesAtItsValue) {
  auto s = Load(EnvelopeModule(21));
  const auto trace = Play(*s, 12);
  EXPECT_EQ(trace[6].channels[0].volEnvEnded, 1);
  // The segment at frame 7 would give 19, so 32 shows that the value comes from the last point and
  // not from the frame.
  EXPECT_EQ(trace[6].channels[0].envVolume, 32);
  EXPECT_EQ(trace[6].channels[0].volEnvFrame, 7) << "where the row step's envelope step left it";
  EXPECT_EQ(trace[6].channels[0].volEnvPoint, 1);
  EXPECT_EQ(trace[11].channels[0].envVolume, 32);
}

TEST(SetEnvelopePosition, PointCountsBeyondTheStoredPointsStayInTheTable) {
  // 255 points declared, 12 stored (the last 9 at tick 0, value 0): past tick 20 no segment ends.
  auto s = Load(EnvelopeModule(0xFF, quandrel::EnvelopeOn, 255));
  const auto trace = Play(*s, 7);
  EXPECT_EQ(trace[6].channels[0].volEnvEnded, 1);
  // The third point holds 32 and the twelfth 0, so 0 shows that the end is taken at the last
  // stored slot.
  EXPECT_EQ(trace[6].channels[0].envVolume, 0) << "the last stored point";
}

TEST(SetEnvelopePosition, DoesNothingWithoutAVolumeEnvelope) {
  // Type 0 switches the envelope off although its points are present, so the volume stays at the
  // full 64.
  auto s = Load(EnvelopeModule(5, 0));
  const auto trace = Play(*s, 7);
  EXPECT_EQ(trace[6].channels[0].envVolume, 64);
  EXPECT_EQ(trace[6].channels[0].volEnvFrame, 0);
  EXPECT_EQ(trace[6].channels[0].volEnvEnded, 0);
}

}  // namespace
