/*
 * Converts a timespec to whole milliseconds since the Unix epoch, dropping the rest: 1 s and
 * 999999 ns gives 1000.
 */
#include "storage/clock.h"

#include <chrono>

namespace zantor {

std::uint64_t unix_millis_now() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return unix_millis(now);
}

std::uint64_t unix_millis(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(time.tv_sec) * 1000u + static_cast<std::uint64_t>(time.tv_nsec) / 1000000u;
}

}  // namespace zantor
