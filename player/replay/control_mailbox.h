// Requests from other threads to a playing song. Each request is one atomic word that its
// reader takes whole, so a request can be replaced by a newer one but never split or lost to the
// song's own jumps.
#pragma once

#include <atomic>
#include <cstdint>

namespace quandrel {

inline constexpr uint32_t UnityVolume = 32768;  // outputVolume is in units of 1/32768

// A jump request: JumpRequested | order position (low 16 bits); 0 is no request.
inline constexpr uint32_t JumpRequested = 0x10000;

struct ControlMailbox {
  std::atomic<uint32_t> jumpRequest{0};             // taken by the sequencer at a row start
  std::atomic<uint32_t> paused{0};                  // read once per block: nonzero renders silence
  std::atomic<uint32_t> outputVolume{UnityVolume};  // read once per block
};

// Asks for row 0 of `order` at the next row start; a request not yet taken is replaced. The store
// is sequentially consistent, so that "next" counts from the moment the call returns.
inline void RequestJump(ControlMailbox& mailbox, uint32_t order) {
  mailbox.jumpRequest.store(JumpRequested | (order & 0xFFFF), std::memory_order_seq_cst);
}

}  // namespace quandrel
