#include "player/synth/envelope.h"

namespace quandrel {

namespace {

// One envelope of an instrument and the channel fields that follow it.
struct EnvelopeTrack {
  const EnvelopePointTable& points;  // indices past the 12 stored points read the last one
  int32_t pointCount;
  int32_t sustain;
  int32_t loopStart;
  int32_t loopEnd;
  uint8_t type;
  int32_t& frame;
  int32_t& point;
  int32_t& slope;  // 16.16
  int32_t& value;  // 16.16
  int32_t& output;
  uint8_t& ended;
};

EnvelopeTrack TrackOf(ChannelState& channel, const Instrument& instrument, EnvelopeKind kind) {
  if (kind == EnvelopeKind::Volume) {
    return {instrument.volumeEnvelope,  instrument.volumePointCount, instrument.volumeSustain,
            instrument.volumeLoopStart, instrument.volumeLoopEnd,    instrument.volumeType,
            channel.volEnvFrame,        channel.volEnvPoint,         channel.volEnvSlope,
            channel.volEnvValue,        channel.envVolume,           channel.volEnvEnded};
  }
  return {instrument.panningEnvelope,  instrument.panningPointCount, instrument.panningSustain,
          instrument.panningLoopStart, instrument.panningLoopEnd,    instrument.panningType,
          channel.panEnvFrame,         channel.panEnvPoint,          channel.panEnvSlope,
          channel.panEnvValue,         channel.envPanning,           channel.panEnvEnded};
}

// 16.16 values are 32-bit; point values above 32767 (far beyond the nominal 64) wrap in them,
// as defined unsigned arithmetic rather than signed overflow.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

const EnvelopePoint& PointAt(const EnvelopeTrack& track, int32_t index) {
  return track.points[static_cast<uint32_t>(index)];
}

}  // namespace

void EnvelopeStep(ChannelState& channel, const Instrument& instrument, EnvelopeKind kind) {
  channel.changeFlags |= kind == EnvelopeKind::Volume ? VolumeChanged : PanningChanged;
  const EnvelopeTrack track = TrackOf(channel, instrument, kind);
  if (track.ended) return;

  int32_t i = track.point;
  if (i >= track.pointCount) {
    track.output = track.value >> 16;
    track.frame = Wrap(int64_t{track.frame} + 1);
    return;
  }
  if (track.frame != PointAt(track, i).tick) {  // between points
    track.value = Wrap(int64_t{track.value} + track.slope);
    track.output = track.value >> 16;
    track.frame = Wrap(int64_t{track.frame} + 1);
    return;
  }

  // At a point. The loop comes first: a loop end on the last point loops for ever, and the loop
  // end's own value is never output.
  if ((track.type & EnvelopeLoop) && i == track.loopEnd) {
    i = track.loopStart;
    track.point = i;
    track.frame = PointAt(track, i).tick;
  }
  const EnvelopePoint& here = PointAt(track, i);
  track.output = here.value;
  if (i == track.pointCount - 1) {
    track.ended = 1;
    return;
  }
  if ((track.type & EnvelopeSustain) && i == track.sustain && !channel.released) return;  // hold

  const EnvelopePoint& next = PointAt(track, i + 1);
  track.point = i + 1;
  track.value = Wrap(int64_t{here.value} * 65536);
  track.slope =
      next.tick == here.tick ? 0 : Wrap((int64_t{next.value} - here.value) * 65536 / (int64_t{next.tick} - here.tick));
  track.output = track.value >> 16;
  track.frame = Wrap(int64_t{track.frame} + 1);
}

}  // namespace quandrel
