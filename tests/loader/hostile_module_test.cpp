// A tiny file that declares 255 instruments of 16 samples of 4,194,303 frames each (32 GiB of
// frames) loads, cut to the data it holds, without taking more than a little memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "tests/support/test_song.h"
#include "tests/support/xm_builder.h"

namespace {

TEST(HostileModule, HugeDeclaredSamplesCostOnlyWhatTheFileHolds) {
  xm::ModuleDescription m;
  xm::InstrumentDescription ins;
  ins.samples.assign(16, xm::SampleDescription{.length = 4194303});
  m.instruments.assign(255, ins);
  const std::vector<uint8_t> bytes = xm::BuildModule(m);
  ASSERT_LT(bytes.size(), 256u * 1024);

  const auto loaded = xm::LoadFromMemory(bytes);
  ASSERT_TRUE(loaded->loaded);
  EXPECT_EQ(loaded->model.instruments[254].samples[15]->length, 0u);

  rusage usage{};
  ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
  const size_t peakBytes = static_cast<size_t>(usage.ru_maxrss) * 1024;
  // The test program and a sanitizer's shadow, nothing near the 32 GiB declared.
  EXPECT_LT(peakBytes, size_t{200} << 20);
}

}  // namespace
