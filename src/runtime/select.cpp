#include "runtime/select.hpp"

namespace velkaro::runtime::detail {

std::size_t random_start(std::size_t n) {
  thread_local std::minstd_rand rng{std::random_device{}()};
  return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng);
}

}  // namespace velkaro::runtime::detail
