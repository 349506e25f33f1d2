// Rendering into the caller's buffers, block by block exactly as quandrel-render writes them:
// the engine's 16-bit frames, handed out in whatever counts the caller asks for.
#include <algorithm>
#include <bit>
#include <cstring>

#include "library/song.h"
#include "player/replay/song_length.h"
#include "player/sample_conversion.h"

namespace quandrel::library {

namespace {

uint64_t BlocksFor(uint64_t frames) { return (frames + BlockFrames - 1) / BlockFrames; }

// Renders the next block: false once the song has ended or reached its bound.
bool NextBlock(quandrel_song& song) {
  if (song.ended) return false;
  if (!song.bounded) Bound(song);
  if (song.blocksRendered >= song.blockLimit) {
    song.ended = true;
    return false;
  }
  const uint32_t block = song.stream.nextBlock;
  if (RenderBlock(song.loaded.model, song.playback, song.stream, song.mix, song.observer) == BlockResult::SongEnded) {
    uint32_t leftSum = 0, rightSum = 0;
    ConvertMixBlock(song.mix, song.stream.control.outputVolume.load(std::memory_order_relaxed), song.lastBlock, leftSum,
                    rightSum);
    song.pending = song.lastBlock;
    song.pendingFrames = song.stream.framesBeforeEnd;
    song.ended = true;
    return song.pendingFrames > 0;
  }
  ++song.blocksRendered;
  song.pending = song.stream.outputBuffer + block * BlockBytes;
  song.pendingFrames = BlockFrames;
  return true;
}

int16_t SampleAt(const uint8_t* bytes) { return static_cast<int16_t>(bytes[0] | bytes[1] << 8); }

// Hands out up to `count` frames, run by run, to `put(first frame, bytes, frames)`; the frames
// handed out.
template <typename Put>
size_t RenderRuns(quandrel_song* song, size_t count, Put put) {
  if (!song) return 0;
  size_t done = 0;
  if (song->frameLimit) {
    count = std::min<uint64_t>(count, song->frameLimit - std::min(song->frameLimit, song->framesRendered));
  }
  while (done < count) {
    if (song->pendingFrames == 0 && !NextBlock(*song)) break;
    const size_t n = std::min<size_t>(count - done, song->pendingFrames);
    put(done, song->pending, n);
    song->pending += 4 * n;
    song->pendingFrames -= static_cast<uint32_t>(n);
    done += n;
  }
  song->framesRendered += done;
  return done;
}

// The same, frame by frame: `put(frame index, left, right)`.
template <typename Put>
size_t Render(quandrel_song* song, size_t count, Put put) {
  return RenderRuns(song, count, [&put](size_t first, const uint8_t* bytes, size_t n) {
    for (size_t i = 0; i < n; ++i) put(first + i, SampleAt(bytes + 4 * i), SampleAt(bytes + 4 * i + 2));
  });
}

// A 16-bit sample as a float: exact, every int16_t is a float.
inline float FloatOf(int32_t sample) { return static_cast<float>(sample) * (1.0f / 32768.0f); }

}  // namespace

void StartAfresh(quandrel_song& song) {
  StartSong(song.loaded.model, song.playback, SongEnd{.passes = song.passes});
  song.stream.nextBlock = 0;
  song.stream.framesPlayed = 0;
  ClearStatus(song.stream);
  song.pending = nullptr;
  song.pendingFrames = 0;
  song.framesRendered = 0;
  song.blocksRendered = 0;
  song.ended = false;
  song.bounded = false;
  song.passLength.reset();
  song.startOrder = 0;
  song.startFrames = 0;
}

SongLength MeasureFromStart(const quandrel_song& song, SongEnd end, int64_t frameLimit) {
  PlaybackState scratch;
  scratch.rate = song.playback.rate;
  ControlMailbox start;
  if (song.startOrder > 0) RequestJump(start, song.startOrder);
  // Counted from the song's start; a caller's limit near the largest one saturates.
  const int64_t limit = frameLimit > INT64_MAX - song.startFrames ? INT64_MAX : frameLimit + song.startFrames;
  SongLength length =
      MeasureSongLength(song.loaded.model, scratch, end, limit, LengthProbeTicks(song.loaded.model), &start);
  length.frames = std::max<int64_t>(length.frames - song.startFrames, 0);
  return length;
}

void Bound(quandrel_song& song) {
  song.bounded = true;
  // Played for ever, nothing bounds it; else an hour, or where the length probe's tick budget
  // runs out (a hostile tempo), as quandrel-render bounds its default pass.
  song.blockLimit = UINT64_MAX;
  if (song.passes == 0 || song.frameLimit != 0) return;
  const int64_t hour = HourFrames(song);
  song.blockLimit = BlocksFor(static_cast<uint64_t>(hour));
  const SongLength& length = PassLength(song);
  if (!length.ended && length.frames < hour) {
    song.blockLimit = BlocksFor(static_cast<uint64_t>(length.frames));
  }
}

const SongLength& PassLength(quandrel_song& song) {
  if (!song.passLength) {
    song.passLength = MeasureFromStart(song, SongEnd{.passes = std::max(song.passes, 1u)}, HourFrames(song));
  }
  return *song.passLength;
}

void SetTickObserver(quandrel_song& song, const TickObserver* observer) { song.observer = observer; }

}  // namespace quandrel::library

extern "C" {

size_t quandrel_render_s16(quandrel_song* song, int16_t* frames, size_t frame_count) {
  if (!frames) return 0;
  if constexpr (std::endian::native == std::endian::little) {
    // The engine's bytes are the frames as they lie in memory here: copied whole.
    auto* out = reinterpret_cast<uint8_t*>(frames);
    return quandrel::library::RenderRuns(song, frame_count, [out](size_t first, const uint8_t* bytes, size_t n) {
      std::memcpy(out + 4 * first, bytes, 4 * n);
    });
  }
  return quandrel::library::Render(song, frame_count, [frames](size_t i, int16_t left, int16_t right) {
    frames[2 * i] = left;
    frames[2 * i + 1] = right;
  });
}

size_t quandrel_render_float(quandrel_song* song, float* frames, size_t frame_count) {
  if (!frames) return 0;
  return quandrel::library::Render(song, frame_count, [frames](size_t i, int16_t left, int16_t right) {
    frames[2 * i] = quandrel::library::FloatOf(left);
    frames[2 * i + 1] = quandrel::library::FloatOf(right);
  });
}

size_t quandrel_render_float_planar(quandrel_song* song, float* left, float* right, size_t frame_count) {
  if (!left || !right) return 0;
  return quandrel::library::Render(song, frame_count, [left, right](size_t i, int16_t l, int16_t r) {
    left[i] = quandrel::library::FloatOf(l);
    right[i] = quandrel::library::FloatOf(r);
  });
}

size_t quandrel_render_s16_mono(quandrel_song* song, int16_t* samples, size_t frame_count) {
  if (!samples) return 0;
  return quandrel::library::Render(song, frame_count, [samples](size_t i, int16_t left, int16_t right) {
    samples[i] = static_cast<int16_t>((int32_t{left} + int32_t{right}) >> 1);
  });
}

size_t quandrel_render_float_mono(quandrel_song* song, float* samples, size_t frame_count) {
  if (!samples) return 0;
  return quandrel::library::Render(song, frame_count, [samples](size_t i, int16_t left, int16_t right) {
    samples[i] = quandrel::library::FloatOf((int32_t{left} + int32_t{right}) >> 1);
  });
}

int quandrel_set_frame_limit(quandrel_song* song, uint64_t frames) {
  if (!song) return QUANDREL_ERROR_ARGUMENT;
  song->frameLimit = frames;
  song->bounded = false;
  song->passLength.reset();
  return QUANDREL_OK;
}

int quandrel_set_passes(quandrel_song* song, unsigned passes) {
  if (!song) return QUANDREL_ERROR_ARGUMENT;
  song->passes = passes;
  song->playback.end.passes = passes;
  song->bounded = false;
  song->passLength.reset();
  return QUANDREL_OK;
}

}  // extern "C"
