/* Quandrel's module engine for other programs: load an XM module, render it into your buffers.
 *
 *   int error;
 *   quandrel_song *song = quandrel_open_file("song.xm", 48000, &error);
 *   if (!song) { fprintf(stderr, "song.xm: %s\n", quandrel_error_text(error)); return 1; }
 *   int16_t frames[2 * 1024];
 *   size_t n;
 *   while ((n = quandrel_render_s16(song, frames, 1024)) > 0) fwrite(frames, 4, n, out);
 *   quandrel_close(song);
 *
 * Threads: there is no global state. Any number of songs may be open and used at once, in any
 * number of threads; one song is used by one thread at a time (calls on one song must not
 * overlap). The calls that take no song (version, error text, probe) may be made from any thread
 * at any time.
 *
 * Errors: the calls that return int return QUANDREL_OK (0) or an error code; those that open a
 * song return NULL and set `*error` (which may be NULL; it is set to 0 on success). Nothing here ever
 * aborts, throws, or writes to the standard streams. A song has a memory ceiling (256 MiB unless
 * the caller sets a lower one), so a hostile file fails to open rather than exhaust memory.
 *
 * Frames are stereo (left, right) unless a call says mono; at 48000 Hz the 16-bit frames are
 * exactly those quandrel-render writes for the same module.
 *
 * Windows: define QUANDREL_SHARED when linking quandrel.dll through its import library (not for
 * a static library). */
#ifndef QUANDREL_QUANDREL_H
#define QUANDREL_QUANDREL_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32) && defined(QUANDREL_SHARED)
#if defined(QUANDREL_BUILDING)
#define QUANDREL_API __declspec(dllexport)
#else
#define QUANDREL_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) && defined(QUANDREL_BUILDING)
#define QUANDREL_API __attribute__((visibility("default")))
#else
#define QUANDREL_API
#endif

#if defined(_WIN32)
#define QUANDREL_CALL __cdecl
#else
#define QUANDREL_CALL
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The version of this header; quandrel_version() tells the library's. */
#define QUANDREL_VERSION_MAJOR 1
#define QUANDREL_VERSION_MINOR 2
#define QUANDREL_VERSION_PATCH 0
#define QUANDREL_VERSION_NUMBER (QUANDREL_VERSION_MAJOR * 10000 + QUANDREL_VERSION_MINOR * 100 + QUANDREL_VERSION_PATCH)
#define QUANDREL_VERSION_TEXT "1.2.0"

/* QUANDREL_VERSION_NUMBER of the library linked, and its text ("1.2.0"). Any thread. */
QUANDREL_API unsigned QUANDREL_CALL quandrel_version(void);
QUANDREL_API const char* QUANDREL_CALL quandrel_version_text(void);

/* Error codes. quandrel_error_text gives each in the words the Quandrel tools print. */
enum {
  QUANDREL_OK = 0,
  QUANDREL_ERROR_ARGUMENT = 1,        /* a null pointer, or a value out of its range */
  QUANDREL_ERROR_NO_FILE = 2,         /* no such file */
  QUANDREL_ERROR_PERMISSION = 3,      /* permission denied */
  QUANDREL_ERROR_IS_DIRECTORY = 4,    /* a directory, not a file */
  QUANDREL_ERROR_READ = 5,            /* the file or the reader failed */
  QUANDREL_ERROR_TOO_LARGE = 6,       /* larger than a song's memory ceiling */
  QUANDREL_ERROR_NOT_XM = 7,          /* does not begin as an XM module */
  QUANDREL_ERROR_NO_PATTERNS = 8,     /* not playable: the header names no patterns */
  QUANDREL_ERROR_SONG_LENGTH = 9,     /* not playable: the song length is 0 or above 256 */
  QUANDREL_ERROR_CHANNELS = 10,       /* not playable: the channel count is 0 or above 64 */
  QUANDREL_ERROR_PATTERN_ROWS = 11,   /* not playable: a pattern has 0 or more than 256 rows */
  QUANDREL_ERROR_SAMPLE_HEADERS = 12, /* not playable: sample headers longer than 40 bytes */
  QUANDREL_ERROR_SAMPLES = 13,        /* not playable: an instrument has more than 16 samples */
  QUANDREL_ERROR_SAMPLE_LENGTH = 14,  /* not playable: a sample of 4,194,304 frames or more */
  QUANDREL_ERROR_MEMORY = 15          /* it needs more memory than the song may take, or memory ran out */
};

/* The error in words ("no such file", "not a playable XM module (the channel count is 0 or above
 * 64)"); "unknown error" for a code not listed. The text is static. Any thread. */
QUANDREL_API const char* QUANDREL_CALL quandrel_error_text(int error);

/* Whether `size` bytes from the start of a file look like an XM module, without loading it:
 * QUANDREL_PROBE_YES, QUANDREL_PROBE_NO, or QUANDREL_PROBE_MORE when fewer than
 * QUANDREL_PROBE_BYTES were given and those agree so far. A YES can still fail to load. Any
 * thread. */
#define QUANDREL_PROBE_BYTES 72
enum { QUANDREL_PROBE_NO = 0, QUANDREL_PROBE_YES = 1, QUANDREL_PROBE_MORE = 2 };
QUANDREL_API int QUANDREL_CALL quandrel_probe(const void* data, size_t size);

typedef struct quandrel_song quandrel_song;

/* The sample rates a song renders at, in Hz: any from QUANDREL_RATE_LOWEST to
 * QUANDREL_RATE_HIGHEST. 48000 is the engine's own rate; at any other the ticks, pitches and the
 * 8/3 ms volume ramps are as long in time, to the frame: a tick is 2.5 s / BPM rounded down to
 * whole frames, so a song's length may differ from its length at 48000 Hz by up to a frame a tick.
 * (Since 1.2.0; 1.1 took 48000 only.) */
#define QUANDREL_RATE_LOWEST 8000
#define QUANDREL_RATE_HIGHEST 192000

/* Opening a song. `sample_rate` is the rate of the frames rendered (any outside the range above
 * is QUANDREL_ERROR_ARGUMENT). The module is loaded whole: its bytes are read during the call only
 * (quandrel_open_memory copies what it needs; the caller may free `data` when it returns). A
 * module cut short still opens and plays what it holds. NULL on failure, with `*error` set. */
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_memory(const void* data, size_t size, unsigned sample_rate,
                                                               int* error);
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_file(const char* path, unsigned sample_rate, int* error);

/* Reads the module from the start to the end through `read`, which copies up to `size` bytes into
 * `buffer` and returns how many it copied: 0 at the end, or (size_t)-1 for a failure. */
typedef size_t(QUANDREL_CALL* quandrel_read_function)(void* user, void* buffer, size_t size);
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_callbacks(quandrel_read_function read, void* user,
                                                                  unsigned sample_rate, int* error);

/* What the _ex forms take besides the source. Zero-initialise it, then set what you need. */
typedef struct quandrel_open_settings {
  unsigned sample_rate;  /* 0 means 48000 */
  size_t memory_ceiling; /* the most memory the song may take; 0 or more than 256 MiB means 256 MiB */
} quandrel_open_settings;
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_memory_ex(const void* data, size_t size,
                                                                  const quandrel_open_settings* settings, int* error);
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_file_ex(const char* path,
                                                                const quandrel_open_settings* settings, int* error);
QUANDREL_API quandrel_song* QUANDREL_CALL quandrel_open_callbacks_ex(quandrel_read_function read, void* user,
                                                                     const quandrel_open_settings* settings,
                                                                     int* error);

/* Frees the song and everything it holds. NULL is fine. */
QUANDREL_API void QUANDREL_CALL quandrel_close(quandrel_song* song);

/* Rendering. Each call renders the next `frame_count` frames into the caller's buffer (never more)
 * and returns how many it wrote: fewer only at the song's end, 0 after it (and for a NULL song or
 * buffer). The song ends after one pass by default (at its end, or where it first jumps back to
 * an order position already played), and never later than an hour or the tick budget of the
 * length probe (quandrel_get_length), as quandrel-render's default pass; quandrel_set_passes
 * changes that. */
QUANDREL_API size_t QUANDREL_CALL quandrel_render_s16(quandrel_song* song, int16_t* frames, size_t frame_count);
/* The same frames as floats, each 16-bit sample / 32768. */
QUANDREL_API size_t QUANDREL_CALL quandrel_render_float(quandrel_song* song, float* frames, size_t frame_count);
QUANDREL_API size_t QUANDREL_CALL quandrel_render_float_planar(quandrel_song* song, float* left, float* right,
                                                               size_t frame_count);
/* Mono: one sample a frame, (left + right) / 2 rounded towards minus infinity. */
QUANDREL_API size_t QUANDREL_CALL quandrel_render_s16_mono(quandrel_song* song, int16_t* samples, size_t frame_count);
QUANDREL_API size_t QUANDREL_CALL quandrel_render_float_mono(quandrel_song* song, float* samples, size_t frame_count);

/* The most frames the song renders from its start (or from the last seek), whatever its passes;
 * 0 (the default) leaves the bound of its passes: an hour and the tick budget for a number of
 * passes, none for ever. */
QUANDREL_API int QUANDREL_CALL quandrel_set_frame_limit(quandrel_song* song, uint64_t frames);

/* How many passes the song plays before it ends: 1 by default, 0 for ever (no hour then, and no
 * tick budget). A pass ends at the song's end or where it jumps back to an order position already
 * played in the pass. Takes effect at once; QUANDREL_ERROR_ARGUMENT for a NULL song. */
QUANDREL_API int QUANDREL_CALL quandrel_set_passes(quandrel_song* song, unsigned passes);

/* The module's facts. */
typedef struct quandrel_info {
  char title[21];         /* the module's name, printable ASCII, trailing spaces removed */
  unsigned channels;      /* 1..64 */
  unsigned orders;        /* order positions, 1..256 */
  unsigned patterns;      /* pattern slots, stored and made up */
  unsigned instruments;   /* 0..255 */
  unsigned samples;       /* in all instruments */
  unsigned restart_order; /* where the song goes on after its last order position */
  unsigned default_speed; /* ticks per row at the start */
  unsigned default_bpm;   /* tempo at the start */
  int linear_periods;     /* 1: linear frequency table, 0: Amiga periods */
  int cut_short;          /* 0: whole; else where the file ends early (QUANDREL_CUT_...); what it holds plays */
  unsigned cut_index;     /* the pattern or the instrument it ends in, from 0 */
} quandrel_info;
enum { QUANDREL_CUT_HEADER = 1, QUANDREL_CUT_PATTERN = 2, QUANDREL_CUT_INSTRUMENT = 3, QUANDREL_CUT_SAMPLES = 4 };
QUANDREL_API int QUANDREL_CALL quandrel_get_info(const quandrel_song* song, quandrel_info* info);

/* The length of the song as it will play (quandrel_set_passes' passes, 1 by default; one pass for
 * a song played for ever), measured by running its sequencer without mixing within a budget of
 * ticks, up to the frame limit or an hour. */
typedef struct quandrel_length {
  int known;                                  /* 0: too many ticks to count within the budget (a hostile tempo) */
  int ends;                                   /* 1: ends within an hour (or before the budget); 0: plays on */
  uint64_t frames;                            /* up to the end, at the song's rate; where the count stopped otherwise */
  double seconds;                             /* the same, in seconds */
  int loops;                                  /* 1: the last pass ends by jumping back, not at the song's end */
  int from_order, from_row, to_order, to_row; /* where: the last row played and the row it goes to */
} quandrel_length;
QUANDREL_API int QUANDREL_CALL quandrel_get_length(quandrel_song* song, quandrel_length* length);

/* Where the song stands after the frames rendered so far. */
typedef struct quandrel_status {
  unsigned order, row, pattern; /* the row playing */
  unsigned tick, speed, bpm;
  unsigned passes_played;     /* passes completed */
  unsigned global_volume;     /* 0..64 */
  unsigned channels_sounding; /* channels with an audible voice */
  uint64_t frames_rendered;
  int ended; /* 1 once the song has ended */
} quandrel_status;
QUANDREL_API int QUANDREL_CALL quandrel_get_status(const quandrel_song* song, quandrel_status* status);

/* The loudness each channel plays at now, its voices' final volume 0..65535 (after volume,
 * envelopes, fade-out and global volume), into `levels[0..count-1]` for channels 0..count-1;
 * returns the channels told. A setting, not a measure of the signal. */
QUANDREL_API unsigned QUANDREL_CALL quandrel_get_channel_levels(const quandrel_song* song, unsigned* levels,
                                                                unsigned count);

/* The pattern data, for visualisers. `cell` gets the row's cell of the channel, fields as stored:
 * note 0 none, 1..96, 97 key off; instrument 0 none; volume column byte; effect 0..35, parameter. */
typedef struct quandrel_cell {
  uint8_t note, instrument, volume, effect, parameter;
} quandrel_cell;
QUANDREL_API unsigned QUANDREL_CALL quandrel_pattern_rows(const quandrel_song* song, unsigned pattern);
QUANDREL_API unsigned QUANDREL_CALL quandrel_order_pattern(const quandrel_song* song, unsigned order);
QUANDREL_API int QUANDREL_CALL quandrel_get_cell(const quandrel_song* song, unsigned pattern, unsigned row,
                                                 unsigned channel, quandrel_cell* cell);

/* Seeking: the song starts afresh at row 0 of `order` (channels as at a start), or runs its
 * sequencer ahead without mixing to `seconds` from its start (notes that started before it are
 * heard from their start then). Frames rendered count from there; the pass count too.
 * QUANDREL_ERROR_ARGUMENT for an order past the song or a time below 0 or not a number. */
QUANDREL_API int QUANDREL_CALL quandrel_seek_order(quandrel_song* song, unsigned order);
QUANDREL_API int QUANDREL_CALL quandrel_seek_time(quandrel_song* song, double seconds);

/* Output volume, level 0..25 in steps of 2 dB (25, the default, is unity). */
QUANDREL_API int QUANDREL_CALL quandrel_set_volume_level(quandrel_song* song, unsigned level);

/* Muting: a muted channel plays on (its effects, the global volume it sets, everything) but is
 * not heard. Solo mutes every channel but one; quandrel_unmute_all undoes both. Channels count from
 * 0; QUANDREL_ERROR_ARGUMENT for one the song does not have. Takes effect at the next block. */
QUANDREL_API int QUANDREL_CALL quandrel_set_channel_muted(quandrel_song* song, unsigned channel, int muted);
QUANDREL_API int QUANDREL_CALL quandrel_solo_channel(quandrel_song* song, unsigned channel);
QUANDREL_API int QUANDREL_CALL quandrel_unmute_all(quandrel_song* song);

#ifdef __cplusplus
}
#endif

#endif
