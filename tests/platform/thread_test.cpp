/*
 * Holds each new thread on an atomic flag until the test has checked its handle, then releases it
 * and counts finished routines. One test waits through the handle, the other lets the routine
 * close it.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>

#include <atomic>

namespace {

std::atomic<int> runs;
std::atomic<bool> release;
platform::Thread selfClosing;

TEST(Thread, RunsTheRoutineAndWaitsForItsEnd) {
  runs = 0;
  release = false;
  platform::Thread thread = platform::CreateThread([] {
    while (!release) platform::Sleep(1);
    runs.fetch_add(1);
  });
  ASSERT_NE(thread, nullptr);
  platform::SetTimeCriticalPriority(thread);
  EXPECT_EQ(runs.load(), 0);
  release = true;
  platform::WaitForThread(thread);
  EXPECT_EQ(runs.load(), 1);
  platform::CloseThread(thread);
}

// The rendering thread closes its own handle when a song ends by itself.
TEST(Thread, AThreadMayCloseItsOwnHandle) {
  runs = 0;
  release = false;
  selfClosing = platform::CreateThread([] {
    while (!release) platform::Sleep(1);
    platform::CloseThread(selfClosing);
    runs.fetch_add(1);
  });
  ASSERT_NE(selfClosing, nullptr);
  // Set only after the assignment to selfClosing, so the routine cannot read the handle too early.
  release = true;
  for (int i = 0; i < 5000 && runs.load() == 0; ++i) platform::Sleep(1);
  EXPECT_EQ(runs.load(), 1);
}

}  // namespace
