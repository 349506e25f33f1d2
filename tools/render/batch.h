// Renders a list of jobs side by side on up to `threads` threads, while this thread draws the
// progress and passes stop requests on. A job that fails is told and the others still run.
#pragma once

#include <vector>

#include "tools/render/console.h"
#include "tools/render/render_job.h"

namespace quandrel::tools {

// The tool's exit status: 0 when every job rendered, 1 when any failed, 128 + the signal's
// number after a stop, 141 (as after SIGPIPE) when a stream's reader went away.
int RenderAll(const std::vector<RenderJob>& jobs, const RenderSettings& settings, unsigned threads, Console& console);

}  // namespace quandrel::tools
