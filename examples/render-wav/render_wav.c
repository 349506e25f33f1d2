/* Renders an XM module into a WAV file with Quandrel's engine: one pass of the song, 16-bit
 * stereo at 48000 Hz.   render_wav SONG.xm OUT.wav */
#include <quandrel/quandrel.h>
#include <stdio.h>

/* WAV files hold little-endian numbers, whatever the host's order. */
static void put(unsigned char* at, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; i++) at[i] = (unsigned char)(value >> 8 * i);
}

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: %s SONG.xm OUT.wav\n", argv[0]);
    return 2;
  }
  int error;
  quandrel_song* song = quandrel_open_file(argv[1], 48000, &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], quandrel_error_text(error));
    return 1;
  }
  FILE* out = fopen(argv[2], "wb");
  if (!out) {
    perror(argv[2]);
    quandrel_close(song);
    return 1;
  }
  /* RIFF and its size, WAVE; the format: PCM, 2 channels, 48000 Hz, 192000 bytes a second, 4 a
   * frame, 16 bits; "data" and the samples' size. The sizes are filled in at the end. */
  unsigned char header[44] = "RIFF....WAVEfmt \x10\0\0\0\x01\0\x02\0\x80\xbb\0\0\0\xee\x02\0\x04\0\x10\0data";
  fwrite(header, 1, sizeof header, out);
  int16_t frames[2 * 4096];
  unsigned char bytes[4 * 4096];
  uint32_t size = 0;
  size_t count;
  while ((count = quandrel_render_s16(song, frames, 4096)) > 0) {
    for (size_t i = 0; i < 2 * count; i++) put(bytes + 2 * i, (uint16_t)frames[i], 2);
    fwrite(bytes, 4, count, out);
    size += (uint32_t)count * 4;
  }
  quandrel_close(song);
  put(header + 4, 36 + size, 4);
  put(header + 40, size, 4);
  int failed = fseek(out, 0, SEEK_SET) != 0 || fwrite(header, 1, sizeof header, out) != sizeof header || ferror(out);
  if (fclose(out) != 0 || failed) {
    perror(argv[2]);
    return 1;
  }
  return 0;
}
