/*
 * Picks a uniformly random index below n from a per-thread engine; zero when n is zero or one.
 */
#include "zuvo/runtime/select.hpp"

#include <random>

namespace zuvo::runtime::detail {

std::size_t random_start(std::size_t n) {
  if (n <= 1) return 0;
  thread_local std::minstd_rand engine{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine);
}

}  // namespace zuvo::runtime::detail
