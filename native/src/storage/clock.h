#pragma once
// Times as milliseconds since the Unix epoch; "0" before it.
#include <cstdint>
#include <ctime>

namespace zantor {

std::uint64_t unix_millis_now();
std::uint64_t unix_millis(const struct timespec& time);

}  // namespace zantor
