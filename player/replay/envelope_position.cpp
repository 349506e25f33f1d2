// Lxx: moves the volume envelope to a frame, the panning envelope stays where it is.
#include <cstdint>

#include "player/replay/effect_handlers.h"

namespace quandrel {

void SetEnvelopePosition(ChannelContext& context, uint8_t parameter) {
  const Instrument& instrument = context.instrument;
  if ((instrument.volumeType & EnvelopeOn) == 0) return;
  ChannelState& channel = context.channel;
  const EnvelopePointTable& points = instrument.volumeEnvelope;
  // The count is as the file gives it (up to 255); the table gives every index past its 12
  // stored points the last one, so no read leaves the record.
  const int32_t count = instrument.volumePointCount;
  const int32_t p = parameter;

  for (int32_t i = 0; i + 1 < count; ++i) {
    const EnvelopePoint& end = points[static_cast<uint32_t>(i + 1)];
    if (p > end.tick) continue;
    const EnvelopePoint& start = points[static_cast<uint32_t>(i)];
    const int64_t width = int64_t{end.tick} - start.tick;
    // 64-bit: point values are 16-bit as stored, their difference times 65536 needs 33 bits.
    const int64_t slope = width == 0 ? 0 : ((int64_t{end.value} - start.value) * 65536) / width;
    channel.volEnvSlope = static_cast<int32_t>(slope);
    const int64_t value = (p - int64_t{start.tick}) * channel.volEnvSlope + int64_t{start.value} * 65536;
    channel.volEnvFrame = p;
    channel.volEnvValue = static_cast<int32_t>(value);
    channel.envVolume = channel.volEnvValue >> 16;
    channel.volEnvPoint = i + 1;
    channel.volEnvEnded = 0;
    return;
  }
  // Beyond the last point: the envelope is frozen at the last point's value.
  channel.volEnvEnded = 1;
  channel.envVolume = points[static_cast<uint32_t>(count > 0 ? count - 1 : 0)].value;
}

}  // namespace quandrel
