/*
 * Joins the score and the instruments into one module description, adds the header values that set
 * channels, speed and tuning, and has the XM builder turn it into bytes.
 */
#include "tools/song-generator/song_module.h"

#include "tools/song-generator/instruments.h"
#include "tools/song-generator/score.h"

namespace song {

xm::ModuleDescription QuandrelModule() {
  Score score = BuildScore();
  xm::ModuleDescription module;
  module.name = "Quandrel";
  module.trackerName = "quandrel-song-gen";
  module.channelWord = ChannelCount;
  module.flags = 1;  // linear frequency table
  module.tempo = TicksPerRow;
  module.bpm = BeatsPerMinute;
  // Read before the orders are moved out below, which would leave the count wrong.
  module.songLength = static_cast<uint16_t>(score.orders.size());
  module.restartPosition = score.restartPosition;
  module.orders = std::move(score.orders);
  module.patterns = std::move(score.patterns);
  module.instruments = BuildInstruments();
  return module;
}

std::vector<uint8_t> BuildQuandrelSong() { return xm::BuildModule(QuandrelModule()); }

}  // namespace song
