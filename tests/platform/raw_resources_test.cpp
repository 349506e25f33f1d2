/*
 * Looks up data embedded in the test binary by number and compares it with the fixture file read
 * from the source tree. It also checks that an absent number gives a null pointer and a size of 0.
 */
#include "platform/raw_resources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "platform/process.h"

namespace {

std::string ReadFixture() {
  std::ifstream file(QUANDREL_SOURCE_DIR "/tests/fixtures/raw-resource.bin", std::ios::binary);
  return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

TEST(RawResources, EmbeddedBytesComeBackExactly) {
  const std::string expected = ReadFixture();
  // A fixture that cannot be opened reads as empty, which would leave nothing to compare.
  ASSERT_FALSE(expected.empty());
  const platform::RawResource resource = platform::FindRawResource(platform::GetOwnModule(), 501);
  ASSERT_NE(resource.data, nullptr);
  ASSERT_EQ(resource.size, expected.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(resource.data), resource.size), expected);
}

TEST(RawResources, MissingIdFindsNothing) {
  const platform::RawResource resource = platform::FindRawResource(platform::GetOwnModule(), 502);
  EXPECT_EQ(resource.data, nullptr);
  EXPECT_EQ(resource.size, 0u);
}

}  // namespace
