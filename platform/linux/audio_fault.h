// SDL's reasons for silence, in words for the user.
#pragma once

#include <string>
#include <string_view>

namespace platform::linux_impl {

// Whether the audio driver of that SDL name plays through a sound server rather than a card.
bool IsSoundServerDriver(std::string_view driver);

// Why SDL could not open the output. `error` is SDL's own text; `serverSkipped` says that SDL
// tried a sound server's driver first and settled on another (no server is running).
std::string DescribeOpenFailure(std::string_view error, bool serverSkipped);

// Why an open output stopped playing, for the driver that played it.
std::string DescribeLostOutput(std::string_view driver);

}  // namespace platform::linux_impl
