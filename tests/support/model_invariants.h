// Checks that hold for every song model after a successful load.
#pragma once

#include "player/model/song_model.h"

namespace xm {

// Loop bounds inside the sample, the loop mode's rules, the guard frame and the zero tail.
void ExpectSampleInvariants(const quandrel::SampleHeader& sample);

// Every sample of every instrument and its number, the EmptySample, pattern cells and counts.
void ExpectSongInvariants(const quandrel::SongModel& song);

}  // namespace xm
