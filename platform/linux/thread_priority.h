// Raising a thread this layer did not create: SDL's audio thread, from inside its callback.
#pragma once

namespace platform::linux_impl {

// Gives the calling thread what SetTimeCriticalPriority gives a thread of CreateThread's: real-time
// scheduling where permitted, else the lowest nice value permitted, else nothing (silently).
void RaiseThisThread();

}  // namespace platform::linux_impl
