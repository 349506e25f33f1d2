#include "tools/song-generator/instruments.h"

#include <algorithm>
#include <cmath>

#include "tools/song-generator/synthesis.h"

namespace song {
namespace {

// XM plays a sample at 8363 Hz on C-4, shifted by its relative note.
constexpr double BaseRate = 8363;

// Pitched instruments hold a whole number of cycles per loop; a cycle of 32 frames at 8363 Hz
// is C-4, so relative note 12 * log2(cycle / 32) keeps the cells' note names true.
constexpr int8_t RelativeNoteForCycle(int cycleFrames) {
  int8_t octaves = 0;
  for (int c = cycleFrames; c > 32; c /= 2) octaves = static_cast<int8_t>(octaves + 12);
  return octaves;
}

struct LoopShape {
  uint8_t kind = 0;  // 0 none, 1 forward, 2 ping-pong
  uint32_t start = 0;
  uint32_t length = 0;
};

xm::SampleDescription Sample8(const std::vector<int8_t>& frames, LoopShape loop, uint8_t volume, uint8_t panning,
                              int8_t relativeNote, const char* name) {
  xm::SampleDescription s;
  s.data = xm::DeltaCode8(frames);
  s.loopStart = loop.start;
  s.loopLength = loop.length;
  s.type = loop.kind;
  s.volume = volume;
  s.panning = panning;
  s.relativeNote = relativeNote;
  s.name = name;
  return s;
}

xm::SampleDescription Sample16(const std::vector<int16_t>& frames, LoopShape loop, uint8_t volume, uint8_t panning,
                               int8_t relativeNote, const char* name) {
  xm::SampleDescription s;
  s.data = xm::DeltaCode16(frames);
  s.loopStart = loop.start * 2;  // the file counts 16-bit loops in bytes
  s.loopLength = loop.length * 2;
  s.type = static_cast<uint8_t>(loop.kind | 0x10);
  s.volume = volume;
  s.panning = panning;
  s.relativeNote = relativeNote;
  s.name = name;
  return s;
}

// Fades the last frames to zero so a one-shot ends without a step.
void FadeTail(std::vector<double>& wave, size_t frames) {
  frames = std::min(frames, wave.size());
  for (size_t i = 0; i < frames; ++i) wave[wave.size() - 1 - i] *= static_cast<double>(i) / static_cast<double>(frames);
}

// A sine whose pitch falls from a thump to a low boom, with a short noise click on the beater.
std::vector<double> KickWave(double rate) {
  const size_t length = static_cast<size_t>(0.32 * rate);
  std::vector<double> wave(length);
  Noise noise(0x4B1C4B1Cu);
  OnePole clickTone(3000, rate);
  const double pitchFall = Exp(-1 / (0.035 * rate));
  const double bodyFall = Exp(-1 / (0.2 * rate));
  const double clickFall = Exp(-1 / (0.003 * rate));
  double sweep = 1, body = 1, click = 0.5, phase = 0;
  for (size_t i = 0; i < length; ++i) {
    const double frequency = 47 + 105 * sweep;
    wave[i] = SoftClip(1.3 * body * Sine(phase) + click * clickTone.Low(noise.Next()));
    phase += 2 * Pi * frequency / rate;
    sweep *= pitchFall;
    body *= bodyFall;
    click *= clickFall;
  }
  FadeTail(wave, static_cast<size_t>(0.015 * rate));
  return wave;
}

// A two-partial drum body under band-passed noise that rings a little longer.
std::vector<double> SnareWave(double rate) {
  const size_t length = static_cast<size_t>(0.25 * rate);
  std::vector<double> wave(length);
  Noise noise(0x5A4E5A4Eu);
  OnePole lowCut(600, rate), highCut(6500, rate);
  const double toneFall = Exp(-1 / (0.045 * rate));
  const double noiseFall = Exp(-1 / (0.11 * rate));
  double tone = 1, hiss = 1;
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double body = 0.6 * Sine(2 * Pi * 190 * t) + 0.3 * Sine(2 * Pi * 340 * t);
    wave[i] = 0.8 * tone * body + hiss * highCut.Low(lowCut.High(noise.Next()));
    tone *= toneFall;
    hiss *= noiseFall;
  }
  FadeTail(wave, static_cast<size_t>(0.01 * rate));
  return wave;
}

// Steady bright noise with a metallic cluster of square waves; the envelope makes it a hit.
std::vector<double> HiHatWave(double rate, size_t length) {
  std::vector<double> wave(length);
  Noise noise(0x4A7A4A7Au);
  OnePole firstCut(6000, rate), secondCut(6000, rate);
  constexpr double metalHz[] = {317, 452, 583, 711, 889, 1049};
  for (size_t i = 0; i < length; ++i) {
    const double t = static_cast<double>(i) / rate;
    double metal = 0;
    for (double hz : metalHz) metal += Sine(2 * Pi * hz * t) >= 0 ? 1 : -1;
    wave[i] = secondCut.High(firstCut.High(0.6 * noise.Next() + 0.07 * metal));
  }
  return wave;
}

// Weights of a sawtooth's partials under a resonant low-pass at `cutoff` harmonics.
std::vector<double> FilteredSaw(size_t partials, double cutoff, double resonance) {
  std::vector<double> weights(partials);
  for (size_t n = 1; n <= partials; ++n) {
    const double x = static_cast<double>(n) / cutoff;
    const double response = 1 / std::sqrt((1 - x * x) * (1 - x * x) + x * x / (resonance * resonance));
    weights[n - 1] = response / static_cast<double>(n);
  }
  return weights;
}

// `attackCycles` cycles of `cycleFrames` frames whose partials follow weightsAt(progress) as
// progress runs from 0 to 1, then one cycle at the final weights: the loop.
template <typename WeightsAt>
std::vector<double> EvolvingCycles(int cycleFrames, int attackCycles, WeightsAt weightsAt) {
  const size_t cycle = static_cast<size_t>(cycleFrames);
  const size_t length = cycle * static_cast<size_t>(attackCycles + 1);
  const std::vector<double> sinePhases(weightsAt(0.0).size(), 0.0);
  std::vector<double> wave(length);
  for (size_t i = 0; i < length; ++i) {
    const double progress = std::min(1.0, static_cast<double>(i) / static_cast<double>(cycle * attackCycles));
    const double phase = 2 * Pi * static_cast<double>(i % cycle) / cycleFrames;
    wave[i] = Partials(phase, weightsAt(progress), sinePhases);
  }
  return wave;
}

constexpr int BassCycle = 128, BassAttackCycles = 14;
constexpr int LeadCycle = 64, LeadAttackCycles = 10;
constexpr int PadCycle = 64;
constexpr int ArpeggioCycle = 32;

// A resonant saw whose filter closes after the pluck, with extra fundamental for weight.
std::vector<double> BassWave() {
  return EvolvingCycles(BassCycle, BassAttackCycles, [](double progress) {
    const double cutoff = 5 + 15 * Exp(-4 * progress);
    std::vector<double> weights = FilteredSaw(40, cutoff, 1.6);
    weights[0] += 0.5;
    return weights;
  });
}

// Hollow and reedy: full odd partials, quieter even ones, a little brighter at the start.
std::vector<double> LeadWave() {
  return EvolvingCycles(LeadCycle, LeadAttackCycles, [](double progress) {
    const double cutoff = 6 + 6 * (1 - progress);
    std::vector<double> weights(16);
    for (size_t n = 1; n <= weights.size(); ++n) {
      const double x = static_cast<double>(n) / cutoff;
      weights[n - 1] = (n % 2 ? 1.0 : 0.4) / static_cast<double>(n) / (1 + x * x);
    }
    return weights;
  });
}

// Three soft saws a few cents apart, their partials at scattered phases: a slow chorus that a
// ping-pong loop can hold for as long as a chord lasts.
std::vector<double> PadWave(size_t length) {
  Noise phases(0x9AD09AD0u);
  constexpr double detuneCents[] = {0, 7, -7};
  constexpr size_t partials = 14;
  std::vector<double> weights(partials);
  for (size_t n = 1; n <= partials; ++n) {
    const double x = static_cast<double>(n) / 5;
    weights[n - 1] = 1 / static_cast<double>(n) / (1 + x * x);
  }
  std::vector<double> wave(length, 0.0);
  for (double cents : detuneCents) {
    std::vector<double> offsets(partials);
    for (double& p : offsets) p = Pi * phases.Next();
    const double step = 2 * Pi * SemitoneRatio(cents / 100) / PadCycle;
    for (size_t i = 0; i < length; ++i) wave[i] += Partials(step * static_cast<double>(i), weights, offsets);
  }
  return wave;
}

// A band-limited pulse of 30 % duty: a thin, bright tone for fast chord arpeggios.
std::vector<double> ArpeggioWave() {
  std::vector<double> weights(12), offsets(12, Pi / 2);  // cosine partials
  for (size_t n = 1; n <= weights.size(); ++n) {
    const double x = static_cast<double>(n) / 8;
    weights[n - 1] = 2 / (static_cast<double>(n) * Pi) * Sine(static_cast<double>(n) * Pi * 0.3) / (1 + x * x);
  }
  std::vector<double> wave(ArpeggioCycle);
  for (int i = 0; i < ArpeggioCycle; ++i) wave[i] = Partials(2 * Pi * i / ArpeggioCycle, weights, offsets);
  return wave;
}

xm::EnvelopeDescription Envelope(std::vector<std::array<uint16_t, 2>> points, uint8_t type, uint8_t sustain = 0,
                                 uint8_t loopStart = 0, uint8_t loopEnd = 0) {
  xm::EnvelopeDescription e;
  e.points = std::move(points);
  e.type = type;
  e.sustain = sustain;
  e.loopStart = loopStart;
  e.loopEnd = loopEnd;
  return e;
}

constexpr uint8_t On = 1, Sustain = 2, Loop = 4;

xm::InstrumentDescription Instrument(const char* name, xm::SampleDescription sample) {
  xm::InstrumentDescription ins;
  ins.name = name;
  ins.samples.push_back(std::move(sample));
  return ins;
}

}  // namespace

std::vector<xm::InstrumentDescription> BuildInstruments() {
  constexpr int8_t kickNote = 5, snareNote = 12, hiHatNote = 24;
  const double kickRate = BaseRate * SemitoneRatio(kickNote);
  const double snareRate = BaseRate * SemitoneRatio(snareNote);
  const double hiHatRate = BaseRate * SemitoneRatio(hiHatNote);
  constexpr uint32_t hiHatFrames = 2048, padFrames = 6400, padLoopStart = 400;
  constexpr uint32_t bassLoopStart = BassCycle * BassAttackCycles, leadLoopStart = LeadCycle * LeadAttackCycles;

  std::vector<xm::InstrumentDescription> instruments;

  instruments.push_back(
      Instrument("kick", Sample16(Quantise16(KickWave(kickRate), 0.97), {}, 64, 128, kickNote, "sine sweep")));

  instruments.push_back(
      Instrument("snare", Sample8(Quantise8(SnareWave(snareRate), 0.97), {}, 48, 120, snareNote, "noise and body")));

  xm::InstrumentDescription hiHat =
      Instrument("hi-hat", Sample8(Quantise8(HiHatWave(hiHatRate, hiHatFrames), 0.97), {1, 0, hiHatFrames}, 40, 168,
                                   hiHatNote, "bright noise"));
  hiHat.volumeEnvelope = Envelope({{0, 64}, {2, 34}, {6, 14}, {20, 0}}, On);
  instruments.push_back(hiHat);

  xm::InstrumentDescription bass =
      Instrument("bass", Sample16(Quantise16(BassWave(), 0.97), {1, bassLoopStart, BassCycle}, 44, 128,
                                  RelativeNoteForCycle(BassCycle), "resonant saw"));
  bass.volumeEnvelope = Envelope({{0, 64}, {5, 50}, {20, 40}, {26, 0}}, On | Sustain, 2);
  bass.fadeout = 1024;
  instruments.push_back(bass);

  xm::InstrumentDescription lead =
      Instrument("lead", Sample16(Quantise16(LeadWave(), 0.97), {1, leadLoopStart, LeadCycle}, 48, 144,
                                  RelativeNoteForCycle(LeadCycle), "reed"));
  lead.volumeEnvelope = Envelope({{0, 20}, {2, 64}, {12, 46}, {30, 0}}, On | Sustain, 2);
  lead.fadeout = 512;
  // A slow-growing vibrato of a few cents keeps held notes alive.
  lead.vibratoType = 0;
  lead.vibratoSweep = 40;
  lead.vibratoDepth = 4;
  lead.vibratoRate = 24;
  instruments.push_back(lead);

  xm::InstrumentDescription pad =
      Instrument("pad", Sample8(Quantise8(PadWave(padFrames), 0.97), {2, padLoopStart, padFrames - padLoopStart}, 30,
                                128, RelativeNoteForCycle(PadCycle), "detuned saws"));
  pad.volumeEnvelope = Envelope({{0, 24}, {4, 56}, {24, 64}}, On | Sustain, 2);
  pad.fadeout = 200;
  instruments.push_back(pad);

  // The looped envelope pulses in eighth notes (12 ticks); the panning envelope sways over two bars.
  xm::InstrumentDescription arpeggio =
      Instrument("pulse", Sample8(Quantise8(ArpeggioWave(), 0.97), {1, 0, ArpeggioCycle}, 26, 128,
                                  RelativeNoteForCycle(ArpeggioCycle), "pulse"));
  arpeggio.volumeEnvelope = Envelope({{0, 64}, {11, 16}, {12, 64}}, On | Loop, 0, 0, 2);
  arpeggio.panningEnvelope = Envelope({{0, 20}, {96, 44}, {192, 20}}, On | Loop, 0, 0, 2);
  arpeggio.fadeout = 1024;
  instruments.push_back(arpeggio);

  return instruments;
}

}  // namespace song
