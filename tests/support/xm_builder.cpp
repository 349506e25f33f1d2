#include "tests/support/xm_builder.h"

#include <algorithm>

namespace xm {
namespace {

void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutText(std::vector<uint8_t>& out, const std::string& text, size_t size) {
  for (size_t i = 0; i < size; ++i) out.push_back(i < text.size() ? static_cast<uint8_t>(text[i]) : 0);
}

void Append(std::vector<uint8_t>& out, std::vector<uint8_t> part, size_t declaredSize) {
  part.resize(declaredSize, 0);
  out.insert(out.end(), part.begin(), part.end());
}

void PutEnvelopePoints(std::vector<uint8_t>& out, const EnvelopeDescription& envelope) {
  for (size_t p = 0; p < 12; ++p) {
    const std::array<uint16_t, 2> point = p < envelope.points.size() ? envelope.points[p] : std::array<uint16_t, 2>{};
    Put16(out, point[0]);
    Put16(out, point[1]);
  }
}

uint8_t PointCount(const EnvelopeDescription& envelope) {
  return envelope.pointCount.value_or(static_cast<uint8_t>(envelope.points.size()));
}

std::vector<uint8_t> SampleHeaderBytes(const SampleDescription& s) {
  std::vector<uint8_t> h;
  Put32(h, s.length.value_or(static_cast<uint32_t>(s.data.size())));
  Put32(h, s.loopStart);
  Put32(h, s.loopLength);
  h.push_back(s.volume);
  h.push_back(static_cast<uint8_t>(s.finetune));
  h.push_back(s.type);
  h.push_back(s.panning);
  h.push_back(static_cast<uint8_t>(s.relativeNote));
  h.push_back(s.packing);
  PutText(h, s.name, 22);
  return h;
}

void PutInstrument(std::vector<uint8_t>& out, const InstrumentDescription& ins) {
  const uint16_t sampleCount = ins.sampleCount.value_or(static_cast<uint16_t>(ins.samples.size()));
  const uint32_t headerSize = ins.headerSize.value_or(ins.samples.empty() ? 29 : 263);
  std::vector<uint8_t> h;
  Put32(h, headerSize);
  PutText(h, ins.name, 22);
  h.push_back(ins.type);
  Put16(h, sampleCount);
  Put32(h, ins.sampleHeaderSize);
  h.insert(h.end(), ins.sampleMap.begin(), ins.sampleMap.end());
  PutEnvelopePoints(h, ins.volumeEnvelope);
  PutEnvelopePoints(h, ins.panningEnvelope);
  h.push_back(PointCount(ins.volumeEnvelope));
  h.push_back(PointCount(ins.panningEnvelope));
  for (const EnvelopeDescription* e : {&ins.volumeEnvelope, &ins.panningEnvelope}) {
    h.push_back(e->sustain);
    h.push_back(e->loopStart);
    h.push_back(e->loopEnd);
  }
  h.push_back(ins.volumeEnvelope.type);
  h.push_back(ins.panningEnvelope.type);
  h.push_back(ins.vibratoType);
  h.push_back(ins.vibratoSweep);
  h.push_back(ins.vibratoDepth);
  h.push_back(ins.vibratoRate);
  Put16(h, ins.fadeout);
  Append(out, std::move(h), headerSize);
  for (const SampleDescription& s : ins.samples) Append(out, SampleHeaderBytes(s), ins.sampleHeaderSize);
  for (const SampleDescription& s : ins.samples) out.insert(out.end(), s.data.begin(), s.data.end());
}

}  // namespace

std::vector<uint8_t> PackCells(const std::vector<CellDescription>& cells) {
  std::vector<uint8_t> out;
  for (const CellDescription& c : cells) {
    const uint8_t fields[5] = {c.note, c.instrument, c.volume, c.effect, c.parameter};
    uint8_t mask = 0;
    for (int f = 0; f < 5; ++f) mask |= fields[f] ? static_cast<uint8_t>(1 << f) : 0;
    if (mask == 0x1F && c.note < 0x80) {
      out.insert(out.end(), fields, fields + 5);
      continue;
    }
    out.push_back(static_cast<uint8_t>(0x80 | mask));
    for (int f = 0; f < 5; ++f) {
      if (fields[f]) out.push_back(fields[f]);
    }
  }
  return out;
}

std::vector<uint8_t> BuildModule(const ModuleDescription& m) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> h;
  PutText(h, m.idText, 17);
  PutText(h, m.name, 20);
  h.push_back(0x1A);
  PutText(h, m.trackerName, 20);
  Put16(h, m.version);
  Put32(h, m.headerSize);
  Put16(h, m.songLength);
  Put16(h, m.restartPosition);
  Put16(h, m.channelWord);
  Put16(h, m.patternCount.value_or(static_cast<uint16_t>(m.patterns.size())));
  Put16(h, m.instrumentCount.value_or(static_cast<uint16_t>(m.instruments.size())));
  Put16(h, m.flags);
  Put16(h, m.tempo);
  Put16(h, m.bpm);
  for (size_t i = 0; i < 256; ++i) h.push_back(i < m.orders.size() ? m.orders[i] : 0);
  Append(out, std::move(h), 60 + size_t{m.headerSize});

  const size_t channels = std::max<size_t>(m.channelWord & 0xFF, 1);
  for (const PatternDescription& p : m.patterns) {
    std::vector<uint8_t> data;
    if (p.packedData) {
      data = *p.packedData;
    } else {
      std::vector<CellDescription> cells = p.cells;
      cells.resize(size_t{p.rows} * channels);
      data = PackCells(cells);
    }
    std::vector<uint8_t> ph;
    Put32(ph, p.headerLength);
    ph.push_back(0);
    Put16(ph, p.rows);
    Put16(ph, p.packedSize.value_or(static_cast<uint16_t>(data.size())));
    Append(out, std::move(ph), p.headerLength);
    out.insert(out.end(), data.begin(), data.end());
  }
  for (const InstrumentDescription& ins : m.instruments) PutInstrument(out, ins);
  return out;
}

std::vector<uint8_t> DeltaCode8(const std::vector<int8_t>& values) {
  std::vector<uint8_t> out;
  uint8_t previous = 0;
  for (int8_t v : values) {
    out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(v) - previous));
    previous = static_cast<uint8_t>(v);
  }
  return out;
}

std::vector<uint8_t> DeltaCode16(const std::vector<int16_t>& values) {
  std::vector<uint8_t> out;
  uint16_t previous = 0;
  for (int16_t v : values) {
    Put16(out, static_cast<uint16_t>(static_cast<uint16_t>(v) - previous));
    previous = static_cast<uint16_t>(v);
  }
  return out;
}

std::vector<uint8_t> AdpcmData(const std::array<int8_t, 16>& deltaTable, const std::vector<uint8_t>& packedBytes) {
  std::vector<uint8_t> out;
  for (int8_t d : deltaTable) out.push_back(static_cast<uint8_t>(d));
  out.insert(out.end(), packedBytes.begin(), packedBytes.end());
  return out;
}

}  // namespace xm
