#include "player/synth/envelope.h"

namespace quandrel {

namespace {

// 16.16 values are 32-bit; point values above 32767 (far beyond the nominal 64) wrap in them,
// as defined unsigned arithmetic rather than signed overflow.
int32_t Wrap(int64_t value) { return static_cast<int32_t>(static_cast<uint32_t>(value)); }

const EnvelopePoint& PointAt(const EnvelopeShape& shape, int32_t index) {
  return shape.points[static_cast<uint32_t>(index)];
}

}  // namespace

EnvelopeShape VolumeEnvelopeOf(const Instrument& instrument) {
  return {instrument.volumeEnvelope,  instrument.volumePointCount, instrument.volumeSustain,
          instrument.volumeLoopStart, instrument.volumeLoopEnd,    instrument.volumeType};
}

EnvelopeShape PanningEnvelopeOf(const Instrument& instrument) {
  return {instrument.panningEnvelope,  instrument.panningPointCount, instrument.panningSustain,
          instrument.panningLoopStart, instrument.panningLoopEnd,    instrument.panningType};
}

void AdvanceEnvelope(const EnvelopeShape& shape, const EnvelopeCursor& cursor, bool released) {
  if (cursor.ended) return;

  int32_t i = cursor.point;
  if (i >= shape.pointCount) {
    cursor.output = cursor.value >> 16;
    cursor.frame = Wrap(int64_t{cursor.frame} + 1);
    return;
  }
  if (cursor.frame != PointAt(shape, i).tick) {  // between points
    cursor.value = Wrap(int64_t{cursor.value} + cursor.slope);
    cursor.output = cursor.value >> 16;
    cursor.frame = Wrap(int64_t{cursor.frame} + 1);
    return;
  }

  // At a point. The loop comes first: a loop end on the last point loops for ever, and the loop
  // end's own value is never output.
  if ((shape.type & EnvelopeLoop) && i == shape.loopEnd) {
    i = shape.loopStart;
    cursor.point = i;
    cursor.frame = PointAt(shape, i).tick;
  }
  const EnvelopePoint& here = PointAt(shape, i);
  cursor.output = here.value;
  if (i == shape.pointCount - 1) {
    cursor.ended = 1;
    return;
  }
  if ((shape.type & EnvelopeSustain) && i == shape.sustain && !released) return;  // hold

  const EnvelopePoint& next = PointAt(shape, i + 1);
  cursor.point = i + 1;
  cursor.value = Wrap(int64_t{here.value} * 65536);
  cursor.slope =
      next.tick == here.tick ? 0 : Wrap((int64_t{next.value} - here.value) * 65536 / (int64_t{next.tick} - here.tick));
  cursor.output = cursor.value >> 16;
  cursor.frame = Wrap(int64_t{cursor.frame} + 1);
}

}  // namespace quandrel
