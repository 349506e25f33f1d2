/* Plays an XM module through SDL2's sound device: SDL's audio callback pulls the frames from
 * Quandrel's engine as the device needs them. One pass of the song, or SECONDS of it.
 *   sdl_play SONG.xm [SECONDS] */
#include <SDL.h>
#include <quandrel/quandrel.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static SDL_atomic_t buffers_after_end;

/* SDL's audio thread: while the device runs, the only thread that uses the song. */
static void SDLCALL pull(void* song, Uint8* stream, int length) {
  size_t wanted = (size_t)length / 4, got = quandrel_render_s16(song, (int16_t*)stream, wanted);
  if (got < wanted) {
    memset(stream + 4 * got, 0, 4 * (wanted - got)); /* silence after the end */
    SDL_AtomicAdd(&buffers_after_end, 1);
  }
}

int main(int argc, char** argv) {
  double seconds = argc == 3 ? atof(argv[2]) : 0;
  if (argc < 2 || argc > 3 || (argc == 3 && !(seconds > 0 && seconds < 86400))) {
    fprintf(stderr, "usage: %s SONG.xm [SECONDS]\n", argv[0]);
    return 2;
  }
  int error;
  quandrel_song* song = quandrel_open_file(argv[1], 48000, &error);
  if (!song) {
    fprintf(stderr, "%s: %s\n", argv[1], quandrel_error_text(error));
    return 1;
  }
  if (seconds > 0) quandrel_set_frame_limit(song, (uint64_t)(seconds * 48000));

  SDL_AudioSpec want = {0};
  want.freq = 48000;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = pull;
  want.userdata = song;
  SDL_AudioDeviceID device = 0;
  if (SDL_Init(SDL_INIT_AUDIO) != 0 || (device = SDL_OpenAudioDevice(NULL, 0, &want, NULL, 0)) == 0) {
    fprintf(stderr, "no sound device: %s\n", SDL_GetError());
    SDL_Quit();
    quandrel_close(song);
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  /* A few buffers of silence after the end: the song's last frames have reached the device. */
  while (SDL_AtomicGet(&buffers_after_end) < 3) SDL_Delay(10);
  SDL_CloseAudioDevice(device); /* no callback runs after this */
  SDL_Quit();
  quandrel_close(song);
  return 0;
}
