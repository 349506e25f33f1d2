// The command line's modules and outputs as a list of jobs: MODULE OUTPUT, --embedded OUTPUT, or
// -o with a directory, a {name} pattern or one file for the modules.
#pragma once

#include <string>
#include <vector>

#include "tools/render/render_job.h"
#include "tools/render/sound_format.h"

namespace quandrel::tools {

struct JobListRequest {
  std::vector<std::string> files;       // the positional arguments
  std::string output;                   // -o: empty when not given
  bool embedded = false;                // the song built into the program
  const SoundFormat* format = nullptr;  // --format or --raw; else each output's extension
};

// `output` is the module `input` itself, by its path, a link or another name for it.
bool IsTheModule(const std::string& input, const std::string& output);

struct JobList {
  std::vector<RenderJob> jobs;
  std::vector<std::string> directories;  // to be made before the rendering: -o DIRECTORY/, a pattern's
};

// False with `problem` set when the command line names no work, or work that cannot be done (an
// empty name, an unknown extension, two jobs with one output, an output that is one of the modules
// itself, standard input twice).
bool MakeJobList(const JobListRequest& request, JobList& list, std::string& problem);

}  // namespace quandrel::tools
