// What the tool tells its user on standard error: one line per message, and a progress bar with
// the time rendered and the speed, drawn in place below the messages. Any thread may call.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

namespace quandrel::tools {

struct ProgressFigures {
  uint32_t files = 1;
  uint32_t filesDone = 0;
  double fraction = 0;        // 0..1 of the whole work
  double audioSeconds = 0;    // rendered so far
  double plannedSeconds = 0;  // where one file's bar ends
  double wallSeconds = 0;     // since the start
};

class Console {
 public:
  explicit Console(bool showProgress) : showProgress_(showProgress) {}

  // One line as it stands.
  void Message(const std::string& line);

  // One line naming a problem: "quandrel-render: " and the line.
  void Problem(const std::string& line);

  // A job has ended: its closing line (unless empty), counted at once.
  void EndJob(const std::string& closingLine);

  // Redraws the bar (nothing unless progress is shown, or once every job has ended).
  void Progress(const ProgressFigures& figures);

  // Takes the bar away once the work is done.
  void EndProgress();

 private:
  void ClearBar();

  std::mutex mutex_;
  bool showProgress_;
  bool barShown_ = false;
  int barLength_ = 0;  // the longest bar drawn, in characters
  uint32_t jobsEnded_ = 0;
};

}  // namespace quandrel::tools
