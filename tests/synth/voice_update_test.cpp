#include "player/synth/voice_update.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "player/replay/channel_voice.h"

#include "player/synth/mixer.h"
#include "player/synth/pitch.h"
#include "tests/synth/sample_fixture.h"

namespace {

using quandrel::ChannelState;
using quandrel::FrequencyChanged;
using quandrel::Instrument;
using quandrel::LoopForward;
using quandrel::PanningChanged;
using quandrel::StartNote;
using quandrel::UpdateVoice;
using quandrel::Voice;
using quandrel::VolumeChanged;
using quandrel::testing::SampleFixture;

constexpr uint64_t One = uint64_t{1} << 32;

// One channel with its voice pair, as a playback's start sets them up, at full volume and centred.
struct OneChannelSong {
  quandrel::SongModel song{};
  std::unique_ptr<quandrel::PlaybackState> state = std::make_unique<quandrel::PlaybackState>();
  quandrel::PlaybackState& playback = *state;
  Voice* voices = playback.voices;
  ChannelState& channel = playback.channels[0];
  Instrument instrument{};

  explicit OneChannelSong(bool linear = true) {
    quandrel::ResetEmptySample(song);
    song.channelCount = 1;
    song.flags = linear ? quandrel::LinearFrequencyTable : 0;
    playback.globalVolume = 64;
    voices[0].step = One;
    channel.voice = &voices[0];
    channel.volume = 64;
    channel.panning = 128;
    channel.envVolume = 64;
    channel.envPanning = 32;
    channel.fadeoutVolume = 65536;
    channel.period = linear ? 4608 : 1712;
  }

  void Update(uint8_t flags) { Update(flags, song.emptySample); }
  void Update(uint8_t flags, const quandrel::SampleHeader& sample) {
    channel.changeFlags = flags;
    channel.periodDelta = 0;  // the sequencer clears it before every tick
    UpdateVoice(song, playback, channel, sample, instrument);
  }
};

TEST(VoiceUpdateTest, VolumeAndTargets) {
  struct Case {
    const char* name;
    int32_t volume;
    int32_t volumeDelta;
    int32_t globalVolume;
    int32_t envVolume;
    int32_t fadeoutVolume;
    uint32_t expectedVolume;
    uint32_t expectedLeft;
    uint32_t expectedRight;
  };
  const Case cases[] = {
      {"full", 64, 0, 64, 64, 65536, 127, 63, 63},
      {"half volume", 32, 0, 64, 64, 65536, 63, 31, 31},
      {"volume offset", 64, -32, 64, 64, 65536, 63, 31, 31},
      {"global volume 128 is clamped", 64, 0, 128, 64, 65536, 127, 63, 63},
      {"volume 200 is clamped", 200, 0, 64, 64, 65536, 127, 63, 63},
      {"negative volume is silent", -20, 10, 64, 64, 65536, 0, 0, 0},
      {"released without volume envelope", 64, 0, 64, 0, 65536, 0, 0, 0},
      {"half-way through a fade-out", 64, 0, 64, 64, 32768, 63, 31, 31},
      {"fade-out after 15 of 16 steps", 64, 0, 64, 64, 4096, 7, 3, 3},
      {"fade-out done", 64, 0, 64, 64, 0, 0, 0, 0},
      {"envelope half way", 64, 0, 64, 32, 65536, 63, 31, 31},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OneChannelSong s;
    s.channel.volume = c.volume;
    s.channel.volumeDelta = c.volumeDelta;
    s.playback.globalVolume = c.globalVolume;
    s.channel.envVolume = c.envVolume;
    s.channel.fadeoutVolume = c.fadeoutVolume;
    s.voices[0].panning = 128;
    s.channel.changeFlags = VolumeChanged;
    UpdateVoice(s.song, s.playback, s.channel, s.song.emptySample, s.instrument);
    EXPECT_EQ(s.voices[0].volume, c.expectedVolume);
    EXPECT_EQ(s.voices[0].targetLeft, c.expectedLeft);
    EXPECT_EQ(s.voices[0].targetRight, c.expectedRight);
  }
}

TEST(VoiceUpdateTest, PanningWithEnvelope) {
  struct Case {
    int32_t panning;
    int32_t envPanning;
    uint32_t expectedPanning;
  };
  const Case cases[] = {
      {128, 32, 128}, {128, 64, 255}, {128, 0, 0},   {100, 64, 196}, {0, 64, 0},     {255, 0, 255},
      {31, 64, 31},   {32, 64, 64},   {224, 0, 192}, {225, 0, 225},  {300, 32, 255}, {-10, 64, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "panning " << c.panning << " envelope " << c.envPanning);
    OneChannelSong s;
    s.voices[0].volume = 127;
    s.channel.panning = c.panning;
    s.channel.envPanning = c.envPanning;
    s.channel.changeFlags = PanningChanged;
    UpdateVoice(s.song, s.playback, s.channel, s.song.emptySample, s.instrument);
    EXPECT_EQ(s.voices[0].panning, c.expectedPanning);
    EXPECT_EQ(s.voices[0].targetRight, 127 * c.expectedPanning / 255);
    EXPECT_EQ(s.voices[0].targetLeft, 127 * (255 - c.expectedPanning) / 255);
  }
  // Panning 0 sends all of the volume left; the volume used is the one just updated.
  OneChannelSong s;
  s.channel.panning = 0;
  s.Update(VolumeChanged | PanningChanged);
  EXPECT_EQ(s.voices[0].targetLeft, 127u);
  EXPECT_EQ(s.voices[0].targetRight, 0u);
}

TEST(VoiceUpdateTest, AutoVibratoWaveforms) {
  struct Case {
    uint8_t type;
    uint8_t phase;
    int32_t value;
  };
  const Case cases[] = {
      {0, 0, 0},     {0, 32, 45},  {0, 64, 64},   {0, 96, 45},  {0, 128, 0},    {0, 160, -45},
      {0, 192, -64}, {0, 255, -2}, {1, 0, 64},    {1, 127, 64}, {1, 128, -64},  {1, 255, -64},
      {2, 0, 0},     {2, 1, -1},   {2, 127, -64}, {2, 128, 64}, {2, 255, 0},    {3, 0, 0},
      {3, 2, 1},     {3, 128, 64}, {3, 129, -64}, {3, 255, -1}, {200, 128, 64},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(quandrel::AutoVibratoWave(c.type, c.phase), c.value)
        << "type " << int{c.type} << " phase " << int{c.phase};
  }
}

TEST(VoiceUpdateTest, AutoVibratoDepthRateAndSweep) {
  OneChannelSong s;
  s.instrument.vibratoDepth = 16;
  s.instrument.vibratoRate = 64;
  std::vector<int32_t> deltas;
  for (int tick = 0; tick < 5; ++tick) {
    s.Update(0);
    deltas.push_back(s.channel.periodDelta);
    EXPECT_TRUE(s.channel.changeFlags & FrequencyChanged);
  }
  EXPECT_EQ(deltas, (std::vector<int32_t>{0, 16, 0, -16, 0}));  // phases 0, 64, 128, 192, 0
  EXPECT_EQ(s.channel.autoVibratoSweep, 0);

  // With sweep 4 the amount grows over the instrument's first five ticks.
  OneChannelSong swept;
  swept.instrument.vibratoDepth = 16;
  swept.instrument.vibratoSweep = 4;
  swept.channel.autoVibratoPos = 64;
  deltas.clear();
  for (int tick = 0; tick < 6; ++tick) {
    swept.Update(0);
    deltas.push_back(swept.channel.periodDelta);
  }
  EXPECT_EQ(deltas, (std::vector<int32_t>{0, 4, 8, 12, 16, 16}));
}

TEST(VoiceUpdateTest, AutoVibratoRaisesLinearPitchAndLowersAmigaPitch) {
  for (bool linear : {true, false}) {
    OneChannelSong s(linear);
    s.Update(0);
    const uint64_t plain = s.voices[0].step;
    EXPECT_EQ(plain, 0x2C9A485Cu) << "the step is recomputed on every tick";
    s.instrument.vibratoDepth = 16;
    s.channel.autoVibratoPos = 64;
    s.Update(0);
    EXPECT_EQ(s.channel.periodDelta, 16);
    if (linear) {
      EXPECT_GT(s.voices[0].step, plain);
    } else {
      EXPECT_LT(s.voices[0].step, plain);
    }
    const uint32_t frequency = quandrel::PeriodToFrequency(s.channel.period, 16, linear);
    EXPECT_EQ(s.voices[0].step, quandrel::FrequencyToStep(frequency, 48000));
  }
}

TEST(VoiceUpdateTest, NoteStartOnAnIdleVoiceKeepsTheVoice) {
  const SampleFixture sample(std::vector<int16_t>(8000, 100));
  OneChannelSong s;
  s.voices[0].startOffset = 0x1000;
  s.voices[0].fraction = 77;
  s.voices[0].gainLeft = 5;
  s.voices[0].rampFrames = 3;
  s.voices[0].backwards = 1;
  s.Update(StartNote | VolumeChanged | PanningChanged | FrequencyChanged, sample.header());
  const Voice& v = s.voices[0];
  EXPECT_EQ(s.channel.voice, &s.voices[0]);
  EXPECT_EQ(v.sample, &sample.header());
  EXPECT_EQ(v.position, 4096);
  EXPECT_EQ(v.startOffset, 0u);
  EXPECT_EQ(v.fraction, 0u);
  EXPECT_EQ(v.gainLeft, 0);
  EXPECT_EQ(v.gainRight, 0);
  EXPECT_EQ(v.rampFrames, 0);
  EXPECT_EQ(v.backwards, 0);
  EXPECT_EQ(v.volume, 127u);
  EXPECT_EQ(v.targetLeft, 63u);
  EXPECT_EQ(v.step, 0x2C9A485Cu);
  EXPECT_EQ(s.voices[1].sample, nullptr);
}

TEST(VoiceUpdateTest, NoteStartWhileSoundingHandsOverToTheOtherVoice) {
  const SampleFixture first(std::vector<int16_t>(8000, 100), LoopForward, 0, 8000);
  const SampleFixture second(std::vector<int16_t>(8000, 200));
  OneChannelSong s;
  s.Update(StartNote | VolumeChanged | PanningChanged | FrequencyChanged, first.header());
  std::vector<int32_t> out(2 * 300, 0);
  quandrel::MixVoices(s.voices, 2, out.data(), 300, quandrel::StandardRate);
  Voice old = s.voices[0];
  s.voices[0].startOffset = 16;
  s.voices[0].rampTargets = 1234;

  s.channel.period = 3840;  // an octave up
  s.Update(StartNote | VolumeChanged | FrequencyChanged, second.header());
  const Voice& a = s.voices[0];
  const Voice& b = s.voices[1];
  EXPECT_EQ(s.channel.voice, &s.voices[1]);
  // The old voice keeps playing its sample, silenced.
  EXPECT_EQ(a.sample, &first.header());
  EXPECT_EQ(a.volume, 0u);
  EXPECT_EQ(a.targetLeft, 0u);
  EXPECT_EQ(a.targetRight, 0u);
  EXPECT_EQ(a.position, old.position);
  EXPECT_EQ(a.gainLeft, old.gainLeft);
  EXPECT_EQ(a.step, old.step);
  // The new one took the fields before `sample` and then started the note.
  EXPECT_EQ(b.sample, &second.header());
  EXPECT_EQ(b.panning, 128u);
  EXPECT_EQ(b.rampTargets, 1234u);
  EXPECT_EQ(b.position, 16) << "the start offset moved over with the voice";
  EXPECT_EQ(b.startOffset, 0u);
  EXPECT_EQ(b.volume, 127u);
  EXPECT_EQ(b.gainLeft, 0);
  EXPECT_EQ(b.step, quandrel::FrequencyToStep(quandrel::PeriodToFrequency(3840, 0, true), 48000));

  // For 128 frames both sound, one fading out and one fading in; then only the new one.
  std::fill(out.begin(), out.end(), 0);
  quandrel::MixVoices(s.voices, 2, out.data(), 300, quandrel::StandardRate);
  EXPECT_EQ(out[0], 64 * 100 * 63 * 128 / 128) << "the first frame is still all old voice";
  EXPECT_EQ(out[2 * 200], 64 * 200 * 63 * 128 / 128);
  EXPECT_EQ(s.voices[0].gainLeft, 0);
  EXPECT_EQ(s.voices[1].gainLeft, 63 * 128);
  // Faded out, the handed-over voice stops: nothing reads where it would be.
  EXPECT_EQ(s.voices[0].sample, nullptr);
  EXPECT_NE(s.voices[1].sample, nullptr);

  // The next note start moves back to the first voice, which starts as any new voice does.
  s.voices[1].startOffset = 40;
  s.Update(StartNote | VolumeChanged, first.header());
  EXPECT_EQ(s.channel.voice, &s.voices[0]);
  EXPECT_EQ(s.voices[0].sample, &first.header());
  EXPECT_EQ(s.voices[0].position, 40);
  EXPECT_EQ(s.voices[0].handedOver, 0);
  EXPECT_EQ(s.voices[1].handedOver, 1);
  std::fill(out.begin(), out.end(), 0);
  quandrel::MixVoices(s.voices, 2, out.data(), 300, quandrel::StandardRate);
  EXPECT_EQ(out[2 * 200], 64 * 100 * 63 * 128 / 128) << "the new note sounds alone once the old one faded";
}

TEST(VoiceUpdateTest, NoteWithoutSampleWhileSoundingActsAsAShortFadeOut) {
  const SampleFixture sample(std::vector<int16_t>(8000, 100), LoopForward, 0, 8000);
  OneChannelSong s;
  s.Update(StartNote | VolumeChanged | PanningChanged | FrequencyChanged, sample.header());
  std::vector<int32_t> out(2 * 200, 0);
  quandrel::MixVoices(s.voices, 2, out.data(), 200, quandrel::StandardRate);

  s.Update(StartNote | VolumeChanged, s.song.emptySample);
  std::fill(out.begin(), out.end(), 0);
  quandrel::MixVoices(s.voices, 2, out.data(), 200, quandrel::StandardRate);
  EXPECT_EQ(s.voices[1].sample, nullptr) << "the empty sample stops at once";
  EXPECT_GT(out[2 * 100], 0);
  EXPECT_LT(out[2 * 100], out[0]);
  EXPECT_EQ(out[2 * 128], 0);
  EXPECT_EQ(out[2 * 199], 0);
}

TEST(VoiceUpdateTest, FlagsNotSetLeaveTheVoiceAlone) {
  OneChannelSong s;
  s.voices[0].volume = 50;
  s.voices[0].panning = 10;
  s.voices[0].targetLeft = 7;
  s.Update(0);
  EXPECT_EQ(s.voices[0].volume, 50u);
  EXPECT_EQ(s.voices[0].panning, 10u);
  EXPECT_EQ(s.voices[0].targetLeft, 7u);
  EXPECT_EQ(s.voices[0].sample, nullptr);
}

}  // namespace
