// Deterministic building blocks for the song's synthesised samples. Everything here uses only
// IEEE-exact arithmetic (+, -, *, /, sqrt, floor), never the C library's sin or exp, so that the
// generator writes the same bytes on every run and on every platform.
#pragma once

#include <cstdint>
#include <vector>

namespace song {

inline constexpr double Pi = 3.14159265358979323846;

double Sine(double radians);
double Exp(double x);
// 2 to the power semitones / 12.
double SemitoneRatio(double semitones);
// A gentle saturation for |x| up to about 1.5: odd, monotonic, 1 at 1.5.
double SoftClip(double x);

// xorshift32 from a fixed seed: uniform values in [-1, 1).
class Noise {
 public:
  explicit Noise(uint32_t seed) : state_(seed) {}
  double Next();

 private:
  uint32_t state_;
};

// One-pole low-pass; `High` gives the complementary high-pass of the same corner.
class OnePole {
 public:
  OnePole(double cornerHz, double sampleRate);
  double Low(double x);
  double High(double x) { return x - Low(x); }

 private:
  double coefficient_;
  double state_ = 0;
};

// A band of partials: sum over harmonic n of weights[n - 1] * sin(n * phase + phases[n - 1]).
double Partials(double phase, const std::vector<double>& weights, const std::vector<double>& phases);

// Scaled so that the largest magnitude becomes `peak` (a fraction of full scale), rounded.
std::vector<int8_t> Quantise8(const std::vector<double>& wave, double peak);
std::vector<int16_t> Quantise16(const std::vector<double>& wave, double peak);

}  // namespace song
