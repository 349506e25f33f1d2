/*
 * Turns the parsed command line into render jobs and refuses combinations that cannot work.
 * MakeJobList rejects empty names, has NameOutputs pair each input with an output, then checks the
 * pairs against each other and settles each format. An empty input stands for the embedded song
 * and - for a standard stream. Missing directories are only listed here, not made.
 */
#include "tools/render/job_list.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <system_error>

#include "tools/common/module_input.h"

namespace quandrel::tools {

namespace {

namespace fs = std::filesystem;

constexpr char NamePlaceholder[] = "{name}";

// What {name} and a directory's file names are made of.
std::string ModuleName(const std::string& input) {
  if (input.empty()) return "quandrel-song";
  if (input == StandardInput) return "stdin";
  return fs::path(input).stem().string();
}

// The search goes on after the inserted name, so a module whose own name contains {name} is not
// expanded again without end. With the name a, {name}/{name}.wav becomes a/a.wav.
std::string Expand(std::string pattern, const std::string& name) {
  for (size_t at = pattern.find(NamePlaceholder); at != std::string::npos;
       at = pattern.find(NamePlaceholder, at + name.size())) {
    pattern.replace(at, sizeof NamePlaceholder - 1, name);
  }
  return pattern;
}

// A trailing slash or backslash makes the path a directory even if nothing is there yet; a failed
// lookup counts as no directory.
bool IsDirectory(const std::string& path) {
  std::error_code ignored;
  return (!path.empty() && (path.back() == '/' || path.back() == '\\')) || fs::is_directory(path, ignored);
}

bool NameOutputs(const JobListRequest& request, std::vector<RenderJob>& jobs, std::vector<std::string>& directories,
                 std::string& problem) {
  if (request.output.empty()) {
    const size_t expected = request.embedded ? 1 : 2;
    if (request.files.size() != expected) {
      problem = request.embedded ? "with --embedded, name only the output"
                                 : "name a module and an output, or several modules with -o DIRECTORY or -o PATTERN";
      return false;
    }
    // With --embedded the one name is the output, so the input is left empty instead of taking
    // files.front().
    jobs.push_back({request.embedded ? std::string() : request.files.front(), request.files.back()});
    return true;
  }
  if (request.embedded && !request.files.empty()) {
    problem = "with --embedded and -o, name no module";
    return false;
  }
  std::vector<std::string> inputs = request.embedded ? std::vector<std::string>{std::string()} : request.files;
  if (inputs.empty()) {
    problem = "name the modules to render into " + request.output;
    return false;
  }
  // The pattern test comes first: an output holding {name} is expanded for each module and not
  // looked up as a directory.
  const bool pattern = request.output.find(NamePlaceholder) != std::string::npos;
  const bool directory = !pattern && request.output != "-" && IsDirectory(request.output);
  if (directory && !fs::is_directory(request.output)) directories.push_back(request.output);  // "music/"

  if (!pattern && !directory && inputs.size() > 1) {
    problem = "several modules need -o DIRECTORY or a pattern with {name}, not the one file " + request.output;
    return false;
  }
  const std::string extension = request.format ? request.format->extensions.front() : ".wav";
  for (const std::string& input : inputs) {
    std::string output = request.output;
    if (pattern) {
      output = Expand(output, ModuleName(input));
      const fs::path parent = fs::path(output).parent_path();
      if (!parent.empty() && std::find(directories.begin(), directories.end(), parent.string()) == directories.end()) {
        directories.push_back(parent.string());
      }
    }
    if (directory) {
      std::string file = ModuleName(input);
      file += extension;
      output = (fs::path(output) / file).string();
    }
    jobs.push_back({input, output});
  }
  return true;
}

}  // namespace

bool IsTheModule(const std::string& input, const std::string& output) {
  if (input.empty() || input == StandardInput || output == "-") return false;
  std::error_code unknown;  // an output that does not exist yet is no module
  return fs::equivalent(input, output, unknown);
}

bool MakeJobList(const JobListRequest& request, JobList& list, std::string& problem) {
  std::vector<RenderJob>& jobs = list.jobs;
  jobs.clear();
  list.directories.clear();
  for (const std::string& file : request.files) {
    if (file.empty()) {
      problem = "an empty name is neither a module nor an output (the song built into the program is --embedded)";
      return false;
    }
  }
  if (!NameOutputs(request, jobs, list.directories, problem)) return false;
  // Each output is held against every input, not just its own: rendering a.xm onto b.xm would
  // destroy a module that another job still has to read.
  for (const RenderJob& job : jobs) {
    for (const RenderJob& other : jobs) {
      if (IsTheModule(other.input, job.output)) {
        problem = job.output + " would overwrite the module " + other.input + "; name another output";
        return false;
      }
    }
  }
  std::set<std::string> outputs;
  bool standardInput = false;
  for (RenderJob& job : jobs) {
    if (job.input == StandardInput) {
      if (standardInput) {
        problem = "standard input (-) can be read only once";
        return false;
      }
      standardInput = true;
    }
    // Only the text of the path is normalised, so out/./a.wav and out/a.wav clash, but links are
    // not followed. Two modules named song.xm from different places, sent to one directory, clash
    // here too, as does a second - output.
    const std::string key = job.output == "-" ? job.output : fs::path(job.output).lexically_normal().string();
    if (!outputs.insert(key).second) {
      problem = "two modules would be written to " + job.output;
      return false;
    }
    job.format = request.format ? request.format : FormatForName(job.output, problem);
    if (!job.format) return false;
  }
  return true;
}

}  // namespace quandrel::tools
