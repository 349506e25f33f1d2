// A small notation for writing patterns: melodies as note tokens, drums as step strings, and
// the accompaniment from a chord per bar. Errors in the notation abort the generator.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "tests/support/xm_builder.h"
#include "tools/song-generator/instruments.h"

namespace song {

inline constexpr int RowsPerBar = 16;  // four rows to a beat
inline constexpr int PatternRows = 64;
inline constexpr uint8_t KeyOff = 97;

// XM effect numbers used by the score.
enum Effect : uint8_t {
  Arpeggio = 0x0,
  PortamentoUp = 0x1,
  PortamentoDown = 0x2,
  TonePortamento = 0x3,
  Vibrato = 0x4,
  VibratoVolumeSlide = 0x6,
  SetPanning = 0x8,
  VolumeSlide = 0xA,
  Extended = 0xE,
};

// Extended effects carry their kind in the parameter's high nibble.
inline constexpr uint8_t PatternLoop = 0x60;
inline constexpr uint8_t NoteCut = 0xC0;

// Volume-column commands.
inline constexpr uint8_t SetVolumeColumn = 0x10;  // + volume 0..64
inline constexpr uint8_t SlideDownColumn = 0x60;  // + amount per tick
inline constexpr uint8_t SlideUpColumn = 0x70;

// A note named as "A4", "C#5" or "Bb3" (octave 4 holds middle C) as an XM cell note.
uint8_t CellNote(std::string_view name);

struct Chord {
  uint8_t bass;                // cell note of the bass root
  std::array<uint8_t, 3> pad;  // the voicing, low to high
  uint8_t arpeggioRoot;
  uint8_t arpeggio;  // the arpeggio effect's semitone pair: 0x37 minor, 0x47 major
};

using Bars = std::array<Chord, 4>;

struct Drum {
  uint8_t instrument;
  uint8_t fullLevel;     // the volume of an accent, 0..64
  uint8_t cutTicks = 0;  // hits other than 'o' and 'O' are cut after this many ticks; 0: never
};

class PatternWriter {
 public:
  explicit PatternWriter(int channels) : channels_(channels), cells_(size_t(PatternRows) * channels) {}

  xm::CellDescription& At(int row, int channel);
  xm::PatternDescription Finish() const;

  // The lead's tokens: "NOTE:rows", "-:rows" (a rest: key-off) and "|" (a bar line, checked).
  // A note may start with ">" (slide into it from the previous note) and end with "~" (vibrato
  // after its first beat), "v" (fades over its second half) and "\" (falls away on its last row).
  // `level` (0..64) sets the notes' volume; 0 keeps the instrument's own.
  void Melody(int channel, int firstRow, std::string_view tokens, uint8_t level = 0);

  // A copy of the melody channel `rows` later, quieter and panned apart.
  void Echo(int fromChannel, int toChannel, int rows, uint8_t volume, uint8_t panning);

  // One character per row: '.' nothing, 'g' ghost, 'x' normal, 'X' accent at the drum's full
  // level, '1'..'9' that many ninths of it, 'o' and 'O' hits that ring out where the drum's
  // other hits are cut.
  void Steps(int channel, const Drum& drum, int firstRow, std::string_view steps);

  // One character per row over the bar's chord: 'R' root, 'O' octave, 'F' fifth, '-' key-off,
  // '.' hold.
  void BassLine(int channel, int bar, const Chord& chord, std::string_view steps);

  // Holds the bar's voicing; a voice is struck only where its note changes from `previous`
  // (every voice when there is none).
  void PadChord(int firstChannel, int bar, const Chord& chord, const Chord* previous, uint8_t volume,
                const std::array<uint8_t, 3>& panning);

  // The chord as a fast arpeggio held through the bar.
  void ArpeggioBar(int channel, int bar, const Chord& chord, uint8_t volume);

 private:
  int channels_;
  std::vector<xm::CellDescription> cells_;
};

}  // namespace song
