// Output gain by volume level 0..25, in units of 1/32768: 2 dB steps down from unity at 25,
// level L being 32768 * 10^((L - 25) / 10) rounded; level 0 is 1, near silence but not zero.
#pragma once

#include <array>
#include <cstdint>

namespace quandrel {

inline constexpr uint32_t MaxVolumeLevel = 25;

inline constexpr std::array<uint32_t, MaxVolumeLevel + 1> VolumeTable = {
    1,    130,  164,  207,  260,  328,  413,  519,   654,   823,   1036,  1305,  1642,
    2068, 2603, 3277, 4125, 5193, 6538, 8231, 10362, 13045, 16423, 20675, 26029, 32768,
};

// A level above 25 counts as 25.
inline uint32_t VolumeForLevel(uint32_t level) { return VolumeTable[level > MaxVolumeLevel ? MaxVolumeLevel : level]; }

}  // namespace quandrel
