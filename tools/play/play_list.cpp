/*
 * Steps an index past entries flagged as failed; moving forward off the end leaves it at size(),
 * which makes done() true.
 */
#include "tools/play/play_list.h"

namespace quandrel::tools {

void PlayList::Forward() {
  do ++current_;
  while (current_ < failed_.size() && failed_[current_]);
}

void PlayList::Next() {
  backward_ = false;
  Forward();
}

void PlayList::Previous() {
  backward_ = true;
  for (size_t i = current_; i > 0; --i) {
    if (!failed_[i - 1]) {
      current_ = i - 1;
      return;
    }
  }
  // Nothing playable before it: it starts again.
}

void PlayList::Failed() {
  failed_[current_] = true;
  if (backward_) {
    const size_t before = current_;
    Previous();
    // Unmoved means nothing playable lies before: if entry 0 fails after stepping back from 1,
    // Forward returns to 1.
    if (current_ != before) return;
    backward_ = false;
  }
  Forward();
}

}  // namespace quandrel::tools
