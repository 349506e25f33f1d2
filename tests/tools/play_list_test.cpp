// The play list's order: forward, back on request, and files that cannot be played left out
// whichever way the user moves.
#include "tools/play/play_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quandrel::tools::PlayList;

TEST(PlayList, MovesAndSkipsWhatCannotBePlayed) {
  // Each step: n (next), p (previous) or f (the current entry failed), and the entry then current
  // (the list's size once it is done).
  const struct {
    const char* name;
    size_t size;
    std::string steps;
    std::vector<size_t> entries;
  } cases[] = {
      {"through to the end", 3, "nnn", {1, 2, 3}},
      {"back from the first plays it again", 2, "pnp", {0, 1, 0}},
      {"failures are skipped going forward", 4, "fnp", {1, 2, 1}},
      {"and going back", 4, "nnfpp", {1, 2, 3, 1, 0}},
      {"a failure going back goes on back", 4, "nnpf", {1, 2, 1, 0}},
      {"and then forward when nothing is left before it", 4, "nnppfnf", {1, 2, 1, 0, 1, 2, 3}},
      {"a known failure is not tried again", 3, "nfpn", {1, 2, 0, 2}},
      {"every entry failing ends the list", 3, "fff", {1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlayList list(c.size);
    std::vector<size_t> entries;
    for (const char step : c.steps) {
      if (step == 'n') list.Next();
      if (step == 'p') list.Previous();
      if (step == 'f') list.Failed();
      entries.push_back(list.current());
    }
    EXPECT_EQ(entries, c.entries);
    EXPECT_EQ(list.done(), entries.back() == c.size);
  }
}

}  // namespace
