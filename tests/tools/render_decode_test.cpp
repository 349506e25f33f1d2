// What quandrel-render writes, decoded by Debian's own decoders run as programs, to a file and
// through a pipe: WAV and FLAC give RenderBlock's frames bit for bit, the lossy formats give them
// channel by channel within what their encoders lose.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "tests/tools/render_programs.h"

namespace {

using namespace render_programs;

struct Format {
  const char* name;
  bool lossless;
  bool streams;  // to a pipe as well (the MP3 encoder seeks back to its first frame)
  // The decoder reading `in` ("-": standard input) and writing raw signed 16-bit little-endian
  // samples, interleaved as the file holds them, to the file `out`.
  std::vector<std::string> (*decoder)(const std::string& in, const std::string& out);
};

const Format Formats[] = {
    {"wav", true, true,
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
       return {"sox", "-t", "wav", in, "-t", "raw", "-e", "signed-integer", "-b", "16", "-L", out};
     }},
    {"flac", true, true,
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
       return {"flac", "-d", "-s", "-f", "--force-raw-format", "--endian=little", "--sign=signed", "-o", out, in};
     }},
    {"ogg", false, true,
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
       return {"oggdec", "-Q", "-R", "-e", "0", "-b", "16", "-s", "1", "-o", out, in};
     }},
    // Decoded at 48 kHz whatever rate the header names, undithered so that only the codec's loss shows.
    {"opus", false, true,
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
       return {"opusdec", "--quiet", "--no-dither", "--rate", "48000", in, out};
     }},
    // mpg123 is gapless by the encoder's LAME tag: the frames the file holds, no more.
    {"mp3", false, false,
     [](const std::string& in, const std::string& out) -> std::vector<std::string> {
       return {"mpg123", "-q", "-e", "s16", "-O", out, in};
     }},
};

void PrintTo(const Format& format, std::ostream* out) { *out << format.name; }

std::vector<int16_t> Samples(const std::string& bytes) {
  std::vector<int16_t> samples(bytes.size() / 2);
  std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
  return samples;
}

constexpr int MostLag = 256;  // frames a decoder may be off by before it counts as a wrong length

// The normalised correlation of one channel of `a` with `b` moved by `lag` frames, over frames
// [from, to) of `a`; the callers keep from - lag and to + lag within `b`.
double Correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int channel, int lag, size_t from,
                   size_t to) {
  double ab = 0, aa = 0, bb = 0;
  for (size_t frame = from; frame < to; ++frame) {
    const double x = a[2 * frame + channel], y = b[2 * (frame + lag) + channel];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

double Level(const std::vector<int16_t>& samples, int channel) {
  double sum = 0;
  for (size_t i = channel; i < samples.size(); i += 2) sum += static_cast<double>(samples[i]) * samples[i];
  return 10 * std::log10(sum / (static_cast<double>(samples.size()) / 2) + 1e-9);
}

// A lossy decoding: as many frames, each channel within 1 dB of the rendered level and, at the
// best alignment, correlated above 0.99 with the same channel. The encoders give 0.996 and more
// here; a swapped output gives near 0 on this fixture, a mono-folded one near 0.7, and MP3 written
// as 16-bit stereo 0.71 at 3 dB down.
void ExpectCloseTo(const std::string& decoded, const std::string& expected) {
  ASSERT_EQ(decoded.size(), expected.size()) << "frames decoded against frames rendered";
  const std::vector<int16_t> a = Samples(expected), b = Samples(decoded);
  const size_t frames = a.size() / 2;
  ASSERT_GT(frames, 4u * 48000);
  // The alignment from one second of the song, the correlation over all of it.
  int lag = 0;
  double best = -2;
  for (int candidate = -MostLag; candidate <= MostLag; ++candidate) {
    const double both = Correlation(a, b, 0, candidate, 48000, 72000) + Correlation(a, b, 1, candidate, 48000, 72000);
    if (both > best) best = both, lag = candidate;
  }
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel ? "right" : "left");
    EXPECT_NEAR(Level(b, channel), Level(a, channel), 1.0) << "dB";
    EXPECT_GT(Correlation(a, b, channel, lag, MostLag, frames - MostLag), 0.99) << "aligned by " << lag << " frames";
  }
}

void ExpectExactly(const std::string& decoded, const std::string& expected) {
  ASSERT_EQ(decoded.size(), expected.size()) << "bytes decoded against bytes rendered";
  const auto differ = std::mismatch(decoded.begin(), decoded.end(), expected.begin());
  EXPECT_TRUE(differ.first == decoded.end()) << "first difference in frame " << (differ.first - decoded.begin()) / 4;
}

struct RenderDecode : ProgramTest, testing::WithParamInterface<Format> {
  fs::path module;
  std::string expected;

  void SetUp() override {
    ProgramTest::SetUp();
    module = directory / "two-sides.xm";
    WriteModule(module, TwoSidedModule());
    expected = ExpectedRender(TwoSidedModule());
  }

  void ExpectDecoded(const fs::path& decoded) {
    if (GetParam().lossless) {
      ExpectExactly(ReadAll(decoded), expected);
    } else {
      ExpectCloseTo(ReadAll(decoded), expected);
    }
  }
};

// The fixture is one whose faults show: both sides sound, and they are nearly unrelated.
TEST(RenderDecodeFixture, ItsSidesDiffer) {
  const std::vector<int16_t> frames = Samples(ExpectedRender(TwoSidedModule()));
  ASSERT_EQ(frames.size() / 2, 7680u * 48);
  std::vector<int16_t> swapped(frames.size());
  for (size_t i = 0; i < frames.size(); i += 2) swapped[i] = frames[i + 1], swapped[i + 1] = frames[i];
  for (int channel = 0; channel < 2; ++channel) {
    EXPECT_GT(Level(frames, channel), 60) << "dB";
    EXPECT_LT(std::abs(Correlation(frames, swapped, channel, 0, 0, frames.size() / 2)), 0.3);
  }
}

TEST_P(RenderDecode, ToAFile) {
  const Format& format = GetParam();
  const fs::path file = directory / (std::string("out.") + format.name);
  const Result rendered = Run(Tool({module.string(), file.string()}), directory / "stdout");
  ASSERT_EQ(rendered.status, 0) << rendered.errors;
  const fs::path decoded = directory / "decoded.raw";
  const Result decoding = Run(format.decoder(file.string(), decoded.string()), directory / "decoder-stdout");
  ASSERT_EQ(decoding.status, 0) << decoding.errors;
  ExpectDecoded(decoded);
}

// The tool's standard output into a pipe the decoder reads as its standard input.
struct RenderDecodeStream : RenderDecode {};
TEST_P(RenderDecodeStream, ThroughAPipe) {
  const Format& format = GetParam();
  int ends[2];
  ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
  const int in = open(nothing.c_str(), O_RDONLY | O_CLOEXEC);
  const int toolErrors = OpenForWriting(directory / "tool-stderr");
  const int decoderOut = OpenForWriting(directory / "decoder-stdout");
  const int decoderErrors = OpenForWriting(directory / "decoder-stderr");
  const fs::path decoded = directory / "decoded.raw";
  const pid_t tool = Start(Tool({module.string(), "-", "--format", format.name}), in, ends[1], toolErrors, temporary);
  const pid_t decoder = Start(format.decoder("-", decoded.string()), ends[0], decoderOut, decoderErrors, temporary);
  for (const int descriptor : {ends[0], ends[1], in, toolErrors, decoderOut, decoderErrors}) close(descriptor);
  EXPECT_EQ(Wait(tool), 0) << ReadAll(directory / "tool-stderr");
  ASSERT_EQ(Wait(decoder), 0) << ReadAll(directory / "decoder-stderr");
  ExpectDecoded(decoded);
}

// FLAC at other rates (past 65535 Hz its frames' headers count in tens of Hz): the decoder gives
// the raw rendering's frames at that rate, one pass of the song's 7.68 s, and the stream says the rate.
struct RenderDecodeAtARate : ProgramTest {};
TEST_F(RenderDecodeAtARate, FlacDecodesToTheRawFrames) {
  const Format& flacFormat = Formats[1];
  ASSERT_STREQ(flacFormat.name, "flac");
  const fs::path module = directory / "two-sides.xm";
  WriteModule(module, TwoSidedModule());
  for (const unsigned rate : {44100u, 96000u}) {
    SCOPED_TRACE(rate);
    const std::string hz = std::to_string(rate);
    const fs::path raw = directory / ("out-" + hz + ".raw"), flac = directory / ("out-" + hz + ".flac");
    const fs::path decoded = directory / ("decoded-" + hz + ".raw");
    for (const fs::path& output : {raw, flac}) {
      const Result rendered = Run(Tool({module.string(), output.string(), "--rate", hz}), directory / "stdout");
      ASSERT_EQ(rendered.status, 0) << rendered.errors;
    }
    EXPECT_EQ(ReadAll(raw).size(), 4 * 384 * (rate / 50)) << "384 ticks of 20 ms";
    const Result decoding = Run(flacFormat.decoder(flac.string(), decoded.string()), directory / "decoder-stdout");
    ASSERT_EQ(decoding.status, 0) << decoding.errors;
    ExpectExactly(ReadAll(decoded), ReadAll(raw));
    const Result told = Run({"metaflac", "--show-sample-rate", flac.string()}, directory / "metaflac-stdout");
    ASSERT_EQ(told.status, 0) << told.errors;
    EXPECT_EQ(ReadAll(directory / "metaflac-stdout"), hz + "\n");
  }
}

std::string NameOf(const testing::TestParamInfo<Format>& info) { return info.param.name; }

std::vector<Format> StreamedFormats() {
  std::vector<Format> streamed;
  for (const Format& format : Formats) {
    if (format.streams) streamed.push_back(format);
  }
  return streamed;
}

INSTANTIATE_TEST_SUITE_P(EveryEncoder, RenderDecode, testing::ValuesIn(Formats), NameOf);
INSTANTIATE_TEST_SUITE_P(EveryStreamingEncoder, RenderDecodeStream, testing::ValuesIn(StreamedFormats()), NameOf);

}  // namespace
