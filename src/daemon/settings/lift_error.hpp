#pragma once
// Passes a failed result's error on as a failure of another result type.

#include <expected>
#include <utility>

#include "runtime/result.hpp"

namespace velkaro::daemon::settings {

template <typename T>
std::unexpected<Error> lift(Result<T>&& r) {
  return std::unexpected(std::move(r.error()));
}

}  // namespace velkaro::daemon::settings
