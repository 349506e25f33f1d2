// Checks that hold for every song model after a successful load.
#pragma once

#include "player/loader/song_model.h"

namespace xm {

// Loop bounds inside the sample, the loop mode's rules, the guard frame and the zero tail.
void ExpectSampleInvariants(const quandrel::SampleHeader& sample);

// Every sample of every instrument, the song block's voice wiring, pattern cells and counts.
void ExpectSongInvariants(const quandrel::Song& song);

}  // namespace xm
