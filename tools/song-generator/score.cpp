/*
 * Turns a chord table and short text strings into seven 64-row patterns and the order list that
 * plays them. Each section function starts a fresh PatternWriter, lays its parts over the grid and
 * returns the finished pattern. Later writes land on top of earlier ones, so some calls depend on
 * their order: the intro's swell edits pad cells that are already placed, and the echo is made
 * from a melody already written. BuildScore hands the sections chords from one table, and the
 * order of its push_back calls sets the pattern numbers used in the order list.
 */
#include "tools/song-generator/score.h"

#include "tools/song-generator/instruments.h"
#include "tools/song-generator/score_writer.h"

namespace song {
namespace {

enum Channel : int {
  KickChannel,
  SnareChannel,
  HiHatChannel,
  BassChannel,
  PadChannel,  // and the two after it
  ArpeggioChannel = PadChannel + 3,
  LeadChannel,
  EchoChannel,
};
// The enum gives the arpeggio channel 7, the lead 8 and the echo 9. The grid width comes from
// ChannelCount, so a part added here without raising the count stops the build.
static_assert(EchoChannel + 1 == ChannelCount);

constexpr uint8_t PadLevel = 20, ChorusPadLevel = 24, ArpeggioLevel = 18, EchoLevel = 18;
constexpr uint8_t BridgeLeadLevel = 36;  // the instrument's own is 48
constexpr std::array<uint8_t, 3> PadPanning = {80, 128, 176};
constexpr uint8_t EchoPanning = 80;
// At six ticks a row and 110 beats a minute a row lasts about 0.136 s, so the echo trails the lead
// by about 0.41 s.
constexpr int EchoDelayRows = 3;  // a dotted eighth

const Drum Kick{KickDrum, 54};
const Drum Snare{SnareDrum, 64};
const Drum Hat{HiHat, 52, 2};  // closed hits are cut after two ticks

struct Harmony {
  Chord am, f, c, g, em, dm, e;
};

Chord MakeChord(const char* bass, const char* low, const char* middle, const char* high, const char* arpeggioRoot,
                uint8_t arpeggio) {
  return {CellNote(bass), {CellNote(low), CellNote(middle), CellNote(high)}, CellNote(arpeggioRoot), arpeggio};
}

// The entries are matched to Harmony's members by position, so both must keep the same order.
// Voicings share notes in the same slot where they can: from Am to F only E4 moves to F4, and
// PadChord lets the other two voices ring on.
Harmony Chords() {
  constexpr uint8_t minor = 0x37, major = 0x47;
  return {
      MakeChord("A1", "A3", "C4", "E4", "A4", minor),  MakeChord("F1", "A3", "C4", "F4", "F4", major),
      MakeChord("C2", "G3", "C4", "E4", "C5", major),  MakeChord("G1", "G3", "B3", "D4", "G4", major),
      MakeChord("E2", "G3", "B3", "E4", "E4", minor),  MakeChord("D2", "A3", "D4", "F4", "D5", minor),
      MakeChord("E2", "G#3", "B3", "E4", "E4", major),
  };
}

// Bar 0 is given no previous chord, so all three voices are struck at the top of the pattern,
// whichever pattern played before it.
void Pads(PatternWriter& p, const Bars& bars, uint8_t level = PadLevel) {
  for (int b = 0; b < 4; ++b) p.PadChord(PadChannel, b, bars[b], b ? &bars[b - 1] : nullptr, level, PadPanning);
}

void Arpeggios(PatternWriter& p, const Bars& bars, int count = 4) {
  for (int b = 0; b < count; ++b) p.ArpeggioBar(ArpeggioChannel, b, bars[b], ArpeggioLevel);
}

void Bassline(PatternWriter& p, const Bars& bars, const char* groove, int firstBar = 0) {
  for (int b = firstBar; b < 4; ++b) p.BassLine(BassChannel, b, bars[b], groove);
}

// Melody has to come first, because Echo copies the cells it finds in the lead channel at that
// moment.
void Lead(PatternWriter& p, const char* melody, uint8_t level = 0) {
  p.Melody(LeadChannel, 0, melody, level);
  p.Echo(LeadChannel, EchoChannel, EchoDelayRows, EchoLevel, EchoPanning);
}

// Two bars of pad and arpeggio alone, then hi-hats and bass, and a pick-up into the verse.
xm::PatternDescription Intro(const Harmony& h) {
  const Bars bars = {h.am, h.f, h.c, h.g};
  PatternWriter p(ChannelCount);
  Pads(p, bars);
  // This needs the notes from Pads in place: row 0 keeps its note but starts at volume 0. A slide
  // acts on five of a row's six ticks, so rows 1, 3, 5 and 7 add 5 each and reach 20. Voices held
  // into bar 1 then match the newly struck one, which starts at PadLevel.
  for (int k = 0; k < 3; ++k) {  // the first chord swells in from nothing to PadLevel over two beats
    p.At(0, PadChannel + k).volume = SetVolumeColumn;
    for (int r = 1; r <= 7; r += 2) p.At(r, PadChannel + k) = {0, 0, 0, VolumeSlide, 0x10};
  }
  static_assert(PadLevel == 4 * 5, "four slides of five steps");
  Arpeggios(p, bars);
  p.Steps(HiHatChannel, Hat, 32,
          "..x...x...x...x."
          "..x...x...x.x.xo");
  p.Steps(KickChannel, Kick, 48, "X.......X.......");
  p.Steps(SnareChannel, Snare, 48, "............x.xX");
  p.BassLine(BassChannel, 2, bars[2], "R.......R.......");
  p.BassLine(BassChannel, 3, bars[3], "R.......O...F...");
  // C5 falls on row 60 and echoes on row 63. B4 on row 62 would echo on row 65, past the end, so
  // it has no echo.
  Lead(p, "-:16 | -:16 | -:16 | -:12 C5:2 B4:2");
  return p.Finish();
}

xm::PatternDescription Verse(const Harmony& h, const char* melody, bool arpeggios) {
  const Bars bars = {h.am, h.f, h.c, h.g};
  PatternWriter p(ChannelCount);
  p.Steps(KickChannel, Kick, 0,
          "X.....x...x....."
          "X.....x...x....."
          "X.....x...x....."
          "X.....x.x.x.....");
  p.Steps(SnareChannel, Snare, 0,
          "....X.......X..."
          "....X.......X..."
          "....X.......X..."
          "....X.......X.gX");
  for (int b = 0; b < 4; ++b) p.Steps(HiHatChannel, Hat, b * RowsPerBar, "x.xgx.x.x.xgx.o.");
  Bassline(p, bars, "R..R..R.O..R..F.");
  Pads(p, bars);
  if (arpeggios) {
    Arpeggios(p, bars);
  } else {
    p.At(0, ArpeggioChannel).note = KeyOff;  // lets the previous section's last chord fade
  }
  Lead(p, melody);
  return p.Finish();
}

// Takes the bars themselves because the two choruses part ways after F and G: one goes on to Em
// and Am, the other to C and E. The fill changes only the kick and snare of the last bar, from row
// 48.
xm::PatternDescription Chorus(const Bars& bars, const char* melody, bool fill) {
  PatternWriter p(ChannelCount);
  p.Steps(KickChannel, Kick, 0,
          "X...x...X...x..."
          "X...x...X...x..."
          "X...x...X...x...");
  p.Steps(KickChannel, Kick, 48, fill ? "X...x...X.x.x..." : "X...x...X...x...");
  p.Steps(SnareChannel, Snare, 0,
          "....X.......X..."
          "....X.......X..."
          "....X.......X...");
  p.Steps(SnareChannel, Snare, 48, fill ? "....X...x.x.XxXX" : "....X.......X...");
  for (int b = 0; b < 4; ++b) p.Steps(HiHatChannel, Hat, b * RowsPerBar, "x.ogx.ogx.ogx.o.");
  Bassline(p, bars, "R.R.O.R.R.R.O.R.");
  Pads(p, bars, ChorusPadLevel);
  Arpeggios(p, bars);
  Lead(p, melody);
  return p.Finish();
}

// Dm and Em twice over (a pattern loop), then F and a G bar that builds: a rising arpeggio
// voice, a snare roll getting louder and the kick on every beat.
xm::PatternDescription Bridge(const Harmony& h) {
  const Bars bars = {h.dm, h.em, h.f, h.g};
  PatternWriter p(ChannelCount);
  p.Steps(KickChannel, Kick, 0,
          "X..............."
          "X..............."
          "X.......X......."
          "X...X...X...X...");
  // Kick hits have no cut, so Steps leaves this channel's effect column free for the loop. Both
  // commands sit in one channel because players keep the loop point per channel. With rows 0 to 31
  // played twice, the pattern lasts 96 rows.
  p.At(0, KickChannel).effect = Extended;
  p.At(0, KickChannel).parameter = PatternLoop;  // loop start
  p.At(31, KickChannel).effect = Extended;
  p.At(31, KickChannel).parameter = PatternLoop | 1;  // play rows 0..31 once more
  p.Steps(HiHatChannel, Hat, 0,
          "....x.......x..."
          "....x.......x..."
          "..x...x...x...x."
          "x.x.x.x.x.x.x.x.");
  // Digits are ninths of the snare's level of 64, so the roll climbs from 14 at '2' through 28 at
  // '4' to the full 64 at '9'.
  p.Steps(SnareChannel, Snare, 48, "2.2.3.3.44556789");
  Bassline(p, bars, "R.......O.....F.");
  // Written over the bar that Bassline has just filled. A '.' clears nothing, so this works
  // because the first groove's notes, on steps 0, 8 and 14, all fall where this one has an 'R'.
  p.BassLine(BassChannel, 3, bars[3], "R.R.R.R.R.R.R.R.");
  Pads(p, bars);
  Arpeggios(p, bars, 3);
  // Rising by ten semitones over the bar and swelling from 14 to 38.
  p.At(48, ArpeggioChannel) = {bars[3].arpeggioRoot, Pulse, SetVolumeColumn + 14, PortamentoUp, 0x02};
  // Parameter 2 moves the pitch 8 period units a tick, on five ticks of each of the 16 rows: 640
  // units, or ten semitones at 64 units each. The volume column nudges the level up on rows 50,
  // 54, 58 and 62 only.
  for (int r = 49; r < 64; ++r) {
    p.At(r, ArpeggioChannel) = {0, 0, static_cast<uint8_t>(r % 4 == 2 ? SlideUpColumn + 1 : 0), PortamentoUp, 0x02};
  }
  Lead(p, "D5:8 >F5:8~ | E5:8 >G5:4 E5:4 | A5:12~ G5:2 F5:2 | G5:16~v", BridgeLeadLevel);
  return p.Finish();
}

}  // namespace

Score BuildScore() {
  const Harmony h = Chords();
  Score score;
  score.patterns.push_back(Intro(h));
  score.patterns.push_back(Verse(h,
                                 "A4:3 C5:1 E5:4 D5:2 C5:2 E5:4 | F5:6 E5:2 C5:4 A4:4 | "
                                 "G4:3 C5:1 E5:4 D5:2 E5:2 G5:4 | D5:10~ -:2 C5:2 B4:2",
                                 false));
  score.patterns.push_back(Verse(h,
                                 "A4:3 C5:1 E5:4 D5:2 C5:2 E5:4 | A5:6 G5:2 F5:4 E5:2 C5:2 | "
                                 "E5:3 D5:1 C5:4 G4:4 C5:2 D5:2 | B4:6 D5:2 >G5:8~",
                                 true));
  score.patterns.push_back(Chorus({h.f, h.g, h.em, h.am},
                                  "A5:8~ G5:2 A5:2 C6:4 | B5:8~ A5:2 G5:2 D5:4 | "
                                  "E5:4 G5:4 B5:4 A5:2 G5:2 | A5:12~v -:4",
                                  false));
  score.patterns.push_back(Chorus({h.f, h.g, h.c, h.e},
                                  "A5:8~ G5:2 A5:2 C6:4 | D6:6 C6:2 B5:4 G5:4 | "
                                  "G5:4 E5:2 G5:2 C6:6 B5:2 | B5:6 A5:2 G#5:8~v\\",
                                  true));
  score.patterns.push_back(Bridge(h));
  score.patterns.push_back(Verse(h,
                                 "E5:3 A5:1 C6:4 B5:2 A5:2 E5:4 | F5:6 A5:2 C6:4 A5:4 | "
                                 "G5:3 E5:1 C5:4 D5:2 E5:2 G5:4 | D5:8~ E5:2 F5:2 G5:4",
                                 true));
  // Intro, two verses, two choruses, the bridge, a third verse and the choruses again; the
  // loop goes back to the first verse, which the last chorus's E major leads into.
  score.orders = {0, 1, 2, 3, 4, 5, 6, 3, 4};
  // A position in the order list, not a pattern number. Position 0 holds the intro, which is
  // therefore heard just once.
  score.restartPosition = 1;
  return score;
}

}  // namespace song
