// The order in which the play list's songs play: forward, one after the other, back on request.
// A song that could not be played is left out from then on, whichever way the user moves.
#pragma once

#include <cstddef>
#include <vector>

namespace quandrel::tools {

class PlayList {
 public:
  explicit PlayList(size_t size) : failed_(size, false) {}

  // The entry to play now; size() once the list is done.
  size_t current() const { return current_; }
  size_t size() const { return failed_.size(); }
  bool done() const { return current_ >= failed_.size(); }

  // The song ended or the user asked for the next one.
  void Next();
  // To the song before, or the same song again when it is the first one left.
  void Previous();
  // The current entry could not be played: on to the next one in the direction last moved
  // (forward once none is left behind it).
  void Failed();

 private:
  void Forward();  // to the next entry not known to fail

  std::vector<bool> failed_;
  size_t current_ = 0;
  bool backward_ = false;
};

}  // namespace quandrel::tools
