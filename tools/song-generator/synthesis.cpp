/*
 * Supplies the sine, exponential, noise, filter and scaling routines for building samples as
 * doubles and then turning them into 8- or 16-bit frames. Noise and OnePole carry state from call
 * to call, so their output depends on the order of calls.
 */
#include "tools/song-generator/synthesis.h"

#include <algorithm>
#include <cmath>

namespace song {

// Takes off the nearest whole number of turns, then folds the rest into a quarter turn either side
// of zero, as sin(pi - r) = sin(r): 3 becomes about 0.1416.
double Sine(double radians) {
  const double turns = std::floor(radians / (2 * Pi) + 0.5);
  double r = radians - turns * (2 * Pi);
  if (r > Pi / 2) r = Pi - r;
  if (r < -Pi / 2) r = -Pi - r;
  const double r2 = r * r;
  // Taylor series to r^13: below 1e-9 off on [-pi/2, pi/2].
  return r * (1 + r2 * (-1.0 / 6 +
                        r2 * (1.0 / 120 +
                              r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 + r2 / 6227020800.0))))));
}

// Halves x until the series converges fast, then squares once per halving: 1 becomes 0.25 and is
// squared twice.
double Exp(double x) {
  int halvings = 0;
  while (x > 0.25 || x < -0.25) {
    x /= 2;
    ++halvings;
  }
  double term = 1, sum = 1;
  for (int k = 1; k <= 12; ++k) {
    term *= x / k;
    sum += term;
  }
  while (halvings-- > 0) sum *= sum;
  return sum;
}

double SemitoneRatio(double semitones) { return Exp(semitones / 12 * 0.69314718055994530942); }

double SoftClip(double x) {
  const double c = std::clamp(x / 1.5, -1.0, 1.0);
  return c * (1.5 - 0.5 * c * c);
}

// The seed must not be zero: shifts and xors keep a zero state at zero, and every value would be
// -1.
double Noise::Next() {
  state_ ^= state_ << 13;
  state_ ^= state_ >> 17;
  state_ ^= state_ << 5;
  return static_cast<double>(state_) / 2147483648.0 - 1;
}

OnePole::OnePole(double cornerHz, double sampleRate) {
  // The exact one-pole coefficient 1 - e^(-w), with w the corner in radians per frame.
  coefficient_ = 1 - Exp(-2 * Pi * cornerHz / sampleRate);
}

double OnePole::Low(double x) {
  state_ += coefficient_ * (x - state_);
  return state_;
}

double Partials(double phase, const std::vector<double>& weights, const std::vector<double>& phases) {
  double sum = 0;
  for (size_t n = 0; n < weights.size(); ++n) {
    if (weights[n] != 0) sum += weights[n] * Sine(static_cast<double>(n + 1) * phase + phases[n]);
  }
  return sum;
}

namespace {

template <typename Frame>
std::vector<Frame> Quantise(const std::vector<double>& wave, double peak, double fullScale) {
  double largest = 0;
  for (double v : wave) largest = std::max(largest, std::fabs(v));
  // A silent wave gets scale 0 rather than a division by zero.
  const double scale = largest > 0 ? peak * fullScale / largest : 0;
  std::vector<Frame> frames;
  frames.reserve(wave.size());
  for (double v : wave) {
    const double scaled = std::clamp(std::floor(v * scale + 0.5), -fullScale, fullScale);
    frames.push_back(static_cast<Frame>(scaled));
  }
  return frames;
}

}  // namespace

std::vector<int8_t> Quantise8(const std::vector<double>& wave, double peak) {
  return Quantise<int8_t>(wave, peak, 127);
}

std::vector<int16_t> Quantise16(const std::vector<double>& wave, double peak) {
  return Quantise<int16_t>(wave, peak, 32767);
}

}  // namespace song
