#pragma once

// What both platforms' threads run: the work, with any exception kept as
// an error for the waiting thread.

#include <exception>
#include <functional>
#include <optional>
#include <string>

#include "runtime/result.hpp"

namespace velkaro::ui::config::detail {

struct StackThreadJob {
  std::function<void()> work;
  std::optional<Error> failure;

  void run() noexcept {
    try {
      work();
    } catch (const std::exception& e) {
      failure = Error(std::string("the work on the start-up thread failed: ") + e.what());
    } catch (...) {
      failure = Error("the work on the start-up thread failed");
    }
  }
};

}  // namespace velkaro::ui::config::detail
