/*
 * Translates the text notation and chord data into cells of one grid of 64 rows by the given
 * number of channels. Melody, Steps, BassLine, PadChord and ArpeggioBar each write their part
 * through At, which checks the bounds, and Finish copies the grid out. Parts can be layered, since
 * a '.' step or a held voice leaves the cell as it was, but a later write to the same cell wins.
 * Echo reads what Melody wrote, so it must follow it. Bad notation throws std::invalid_argument
 * with the offending text.
 */
#include "tools/song-generator/score_writer.h"

#include <stdexcept>
#include <string>

namespace song {
namespace {

// Lead phrasing, in effect parameters.
constexpr uint8_t SlideSpeed = 0x0C;    // 48 period units a tick: a third in about a row
constexpr uint8_t VibratoShape = 0x65;  // speed 6 (about 4 Hz here), depth 5 (about 15 cents)
constexpr uint8_t FadeSpeed = 0x01;     // one volume step a tick
constexpr uint8_t FallSpeed = 0x08;     // half a semitone a tick
// One beat. The loop in Melody stops before row t.rows, so a note of four rows or fewer gets no
// vibrato even with '~'.
constexpr int VibratoDelayRows = 4;

[[noreturn]] void Fail(std::string_view what, std::string_view where) {
  throw std::invalid_argument(std::string(what) + ": \"" + std::string(where) + "\"");
}

int Number(std::string_view text, std::string_view token) {
  if (text.empty()) Fail("missing length", token);
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') Fail("bad length", token);
    value = value * 10 + (c - '0');
  }
  return value;
}

// `note` is a view into the melody text, so a token must not outlive that string.
struct Token {
  std::string_view note;  // "-" for a rest
  int rows = 0;
  bool slide = false, vibrato = false, fade = false, fall = false;
};

// For ">G5:8~" the '>' sets slide, the text before the colon gives "G5", the '~' is taken off the
// end and sets vibrato, and "8" is left for the length. Suffixes are peeled from the back one at a
// time, so they may come in any order.
Token ParseToken(std::string_view text) {
  Token t;
  std::string_view rest = text;
  if (!rest.empty() && rest.front() == '>') {
    t.slide = true;
    rest.remove_prefix(1);
  }
  const size_t colon = rest.find(':');
  if (colon == std::string_view::npos) Fail("missing ':'", text);
  t.note = rest.substr(0, colon);
  rest.remove_prefix(colon + 1);
  while (!rest.empty() && (rest.back() == '~' || rest.back() == 'v' || rest.back() == '\\')) {
    (rest.back() == '~' ? t.vibrato : rest.back() == 'v' ? t.fade : t.fall) = true;
    rest.remove_suffix(1);
  }
  t.rows = Number(rest, text);
  // A note of no rows would leave the row counter where it is, and the next token would land on
  // the same cell.
  if (t.rows <= 0) Fail("empty note", text);
  return t;
}

}  // namespace

// Counts semitones up from C0, which is cell note 1, so "A4" is 4 * 12 + 9 + 1 = 58. An accidental
// may cross the octave: "Cb4" gives 48, the same as "B3".
uint8_t CellNote(std::string_view name) {
  constexpr int semitones[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') Fail("bad note", name);
  int semitone = semitones[name[0] - 'A'];
  size_t at = 1;
  if (name[at] == '#')
    ++semitone, ++at;
  else if (name[at] == 'b')
    --semitone, ++at;
  // The length is compared first, so for a name such as "A#" the missing octave character is never
  // read.
  if (at + 1 != name.size() || name[at] < '0' || name[at] > '7') Fail("bad octave", name);
  const int note = (name[at] - '0') * 12 + semitone + 1;
  // Catches "Cb0", which comes to 0 (an empty cell), and "B#7", which comes to 97 (a key-off).
  if (note < 1 || note > 96) Fail("note out of range", name);
  return static_cast<uint8_t>(note);
}

// Cells are stored row by row: with ten channels, row 2 of channel 4 is index 24. The vector is
// not resized after construction, so a returned reference stays valid as long as the writer does.
xm::CellDescription& PatternWriter::At(int row, int channel) {
  if (row < 0 || row >= PatternRows || channel < 0 || channel >= channels_) {
    Fail("cell outside the pattern", std::to_string(row) + "," + std::to_string(channel));
  }
  return cells_[size_t(row) * channels_ + channel];
}

xm::PatternDescription PatternWriter::Finish() const {
  xm::PatternDescription pattern;
  pattern.rows = PatternRows;
  pattern.cells = cells_;
  return pattern;
}

void PatternWriter::Melody(int channel, int firstRow, std::string_view tokens, uint8_t level) {
  int row = firstRow;
  size_t at = 0;
  while (at < tokens.size()) {
    // After the last token find returns npos, which min turns into the text's length; at then
    // passes the end and the loop stops.
    const size_t end = std::min(tokens.find(' ', at), tokens.size());
    const std::string_view text = tokens.substr(at, end - at);
    at = end + 1;
    if (text.empty()) continue;
    if (text == "|") {
      if ((row - firstRow) % RowsPerBar != 0) Fail("bar does not add up", tokens.substr(0, end));
      continue;
    }
    const Token t = ParseToken(text);
    if (row + t.rows > PatternRows) Fail("melody runs past the pattern", text);
    if (t.note == "-") {
      At(row, channel).note = KeyOff;
      row += t.rows;
      continue;
    }
    xm::CellDescription& start = At(row, channel);
    start.note = CellNote(t.note);
    // A slide names only the target pitch. Leaving out the instrument keeps the sounding note's
    // volume, and Echo relies on the same gap to tell a slide from a struck note.
    if (t.slide) {
      start.effect = TonePortamento;
      start.parameter = SlideSpeed;
    } else {
      start.instrument = Lead;
      if (level) start.volume = static_cast<uint8_t>(SetVolumeColumn + level);
    }
    for (int r = 1; r < t.rows; ++r) {
      xm::CellDescription& cell = At(row + r, channel);
      // Vibrato takes precedence over a continuing slide, and a fade is merged into it. For
      // "A5:12~v" rows 1 to 3 are empty, 4 and 5 have vibrato alone, and 6 to 11 have vibrato with
      // the fade. The combined effect's parameter holds only the fade, so the vibrato's shape
      // comes from the channel's last plain Vibrato row.
      const bool vibrating = t.vibrato && r >= VibratoDelayRows;
      const bool fading = t.fade && r >= t.rows / 2;
      if (vibrating) {
        cell.effect = fading ? VibratoVolumeSlide : Vibrato;
        cell.parameter = fading ? FadeSpeed : VibratoShape;
      } else if (fading) {
        cell.effect = VolumeSlide;
        cell.parameter = FadeSpeed;
      } else if (t.slide) {
        cell.effect = TonePortamento;  // carries on at the remembered speed
      }
    }
    // Replaces whatever effect the last row had. Over five ticks the pitch drops two and a half
    // semitones and the volume by 20.
    if (t.fall) {
      xm::CellDescription& last = At(row + t.rows - 1, channel);
      last.effect = PortamentoDown;
      last.parameter = FallSpeed;
      last.volume = SlideDownColumn + 4;
    }
    row += t.rows;
  }
}

void PatternWriter::Echo(int fromChannel, int toChannel, int rows, uint8_t volume, uint8_t panning) {
  // Notes in the last `rows` rows have no room for an echo and are dropped. Empty source cells are
  // copied too, so the target channel should hold nothing else.
  for (int r = 0; r + rows < PatternRows; ++r) {
    const xm::CellDescription& source = At(r, fromChannel);
    xm::CellDescription& echo = At(r + rows, toChannel);
    const bool note = source.note >= 1 && source.note <= 96;
    if (note && source.instrument) {
      echo = {source.note, source.instrument, static_cast<uint8_t>(SetVolumeColumn + volume), SetPanning, panning};
    } else {
      echo = source;  // slides, vibrato, fades and key-offs follow the lead
    }
  }
  // Whatever the previous pattern left ringing on the echo stops with the new pattern.
  xm::CellDescription& first = At(0, toChannel);
  if (first.note == 0) first.note = KeyOff;
}

void PatternWriter::Steps(int channel, const Drum& drum, int firstRow, std::string_view steps) {
  for (size_t i = 0; i < steps.size(); ++i) {
    const char c = steps[i];
    if (c == '.') continue;
    int ninths = 0;
    bool ringing = false;
    switch (c) {
      case 'g':
        ninths = 3;
        break;
      case 'x':
        ninths = 6;
        break;
      case 'X':
        ninths = 9;
        break;
      case 'o':
        ninths = 6, ringing = true;
        break;
      case 'O':
        ninths = 8, ringing = true;
        break;
      default:
        if (c < '1' || c > '9') Fail("bad step", steps);
        ninths = c - '0';
    }
    xm::CellDescription& cell = At(firstRow + static_cast<int>(i), channel);
    cell.note = DrumNote;
    cell.instrument = drum.instrument;
    // Adding 4 before dividing rounds to the nearest step: a hi-hat 'x' is (52 * 6 + 4) / 9 = 35.
    // A full level of 64 stays at 64, the top of the volume range.
    cell.volume = static_cast<uint8_t>(SetVolumeColumn + (drum.fullLevel * ninths + 4) / 9);
    // The tick count shares the byte with the command, so it must fit in the low four bits. Drums
    // without a cut leave the effect column untouched.
    if (drum.cutTicks > 0 && !ringing) {
      cell.effect = Extended;
      cell.parameter = static_cast<uint8_t>(NoteCut | drum.cutTicks);
    }
  }
}

void PatternWriter::BassLine(int channel, int bar, const Chord& chord, std::string_view steps) {
  // A longer string would spill into the next bar.
  if (steps.size() != RowsPerBar) Fail("a bass bar needs 16 steps", steps);
  for (int i = 0; i < RowsPerBar; ++i) {
    xm::CellDescription& cell = At(bar * RowsPerBar + i, channel);
    switch (steps[i]) {
      case '.':
        break;
      case '-':
        cell.note = KeyOff;
        break;
      case 'R':
        cell = {chord.bass, Bass, 0, 0, 0};
        break;
      case 'O':
        cell = {static_cast<uint8_t>(chord.bass + 12), Bass, 0, 0, 0};
        break;
      case 'F':
        cell = {static_cast<uint8_t>(chord.bass + 7), Bass, 0, 0, 0};
        break;
      default:
        Fail("bad bass step", steps);
    }
  }
}

void PatternWriter::PadChord(int firstChannel, int bar, const Chord& chord, const Chord* previous, uint8_t volume,
                             const std::array<uint8_t, 3>& panning) {
  for (size_t k = 0; k < chord.pad.size(); ++k) {
    // A held voice gets no cell at all and keeps the volume and panning it was struck with, so
    // `previous` must be the chord sounding just before this bar.
    if (previous && previous->pad[k] == chord.pad[k]) continue;
    At(bar * RowsPerBar, firstChannel + static_cast<int>(k)) = {
        chord.pad[k], Pad, static_cast<uint8_t>(SetVolumeColumn + volume), SetPanning, panning[k]};
  }
}

void PatternWriter::ArpeggioBar(int channel, int bar, const Chord& chord, uint8_t volume) {
  At(bar * RowsPerBar, channel) = {chord.arpeggioRoot, Pulse, static_cast<uint8_t>(SetVolumeColumn + volume), Arpeggio,
                                   chord.arpeggio};
  // Arpeggio is effect 0, so the parameter alone keeps it going; a row without it would fall back
  // to the plain root. The effect column of these rows must still be zero, or the pair would
  // become another effect's parameter.
  for (int r = 1; r < RowsPerBar; ++r) At(bar * RowsPerBar + r, channel).parameter = chord.arpeggio;
}

}  // namespace song
