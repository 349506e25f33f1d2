// A tiny file that declares 255 instruments of 16 samples of 4,194,303 frames each (32 GiB of
// frames) must fail to load at the heap's ceiling instead of taking the machine's memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/heap.h"
#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

TEST(HostileModule, HugeDeclaredSamplesFailAtTheHeapCeiling) {
  xm::ModuleDescription m;
  xm::InstrumentDescription ins;
  ins.samples.assign(16, xm::SampleDescription{.length = 4194303});
  m.instruments.assign(255, ins);
  const std::vector<uint8_t> bytes = xm::BuildModule(m);
  ASSERT_LT(bytes.size(), 256u * 1024);

  EXPECT_EQ(xm::LoadFromMemory(bytes)->loaded, 0);

  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  const size_t peakBytes = static_cast<size_t>(usage.ru_maxrss) * 1024;
  // The ceiling, plus room for the test program and a sanitizer's shadow of the blocks.
  EXPECT_LT(peakBytes, platform::LinuxHeapCeiling + platform::LinuxHeapCeiling / 4);
}

}  // namespace
