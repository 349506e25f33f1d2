/*
 * Keeps messages and a progress bar apart on standard error when several threads write. A message
 * first blanks the bar, and the next Progress call draws it again below. The mutex covers the
 * writes together with the bar's state and the count of ended jobs; ClearBar takes no lock and
 * relies on its caller holding it.
 */
#include "tools/render/console.h"

#include <algorithm>
#include <cstdio>

namespace quandrel::tools {

namespace {

constexpr int BarWidth = 30;

}  // namespace

// Spaces over the bar rather than an erase sequence, which not every Windows console knows.
void Console::ClearBar() {
  if (barShown_) std::fprintf(stderr, "\r%*s\r", barLength_, "");
  barShown_ = false;
}

void Console::Message(const std::string& line) {
  const std::lock_guard lock(mutex_);
  ClearBar();
  std::fprintf(stderr, "%s\n", line.c_str());
}

void Console::Problem(const std::string& line) { Message("quandrel-render: " + line); }

// Printing and counting share one lock, so no Progress call can draw the bar between the last
// closing line and its count.
void Console::EndJob(const std::string& closingLine) {
  const std::lock_guard lock(mutex_);
  ClearBar();
  if (!closingLine.empty()) std::fprintf(stderr, "%s\n", closingLine.c_str());
  ++jobsEnded_;
}

void Console::Progress(const ProgressFigures& figures) {
  if (!showProgress_) return;
  const std::lock_guard lock(mutex_);
  if (jobsEnded_ >= figures.files) return;
  const int filled = static_cast<int>(BarWidth * std::clamp(figures.fraction, 0.0, 1.0));
  const double speed = figures.wallSeconds > 0 ? figures.audioSeconds / figures.wallSeconds : 0;
  char done[64];
  if (figures.files == 1) {
    std::snprintf(done, sizeof done, "%.1f s of %.1f s", figures.audioSeconds, figures.plannedSeconds);
  } else {
    std::snprintf(done, sizeof done, "%u of %u files, %.1f s", figures.filesDone, figures.files, figures.audioSeconds);
  }
  char bar[160];
  const int length = std::snprintf(bar, sizeof bar, "[%-*.*s] %s, %.0fx real time", BarWidth, filled,
                                   "##############################", done, speed);
  // Pads with spaces up to the longest bar so far: after 70 characters, a bar of 66 gets 4 more,
  // which cover the old tail.
  std::fprintf(stderr, "\r%s%*s", bar, std::max(0, barLength_ - length), "");
  std::fflush(stderr);
  barLength_ = std::max(barLength_, length);
  barShown_ = true;
}

// Each file's closing line has told what was done: the bar goes, rather than stand after it.
void Console::EndProgress() {
  const std::lock_guard lock(mutex_);
  ClearBar();
  std::fflush(stderr);
}

}  // namespace quandrel::tools
