#pragma once

// One desktop program per user. The first launch holds the guard; a second
// launch hands its arguments and working folder to the first and ends. The
// first instance accepts hand-overs only from this user and acknowledges
// each; what it is handed is passed on but never acted on beyond showing
// the window.
//
// On Linux the guard is a lock on "ui.lock" in the configuration folder and
// an owner-only socket "ui.sock" beside it. On Windows it is the mutex
// "Local\velkaro-ui-<the user's SID>" and a message-only window of that
// name, to which a second launch sends the hand-over as WM_COPYDATA; the
// folder is not used there.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "runtime/result.hpp"

namespace velkaro::ui {

inline constexpr std::string_view kAlreadyRunningText =
    "Velkaro is already running but did not answer";
// The most a hand-over may carry; anything longer is refused.
inline constexpr std::size_t kMaxHandOverBytes = 64 * 1024;

// Called on the guard's own thread with a second launch's arguments and
// working folder.
using SecondInstanceHandler =
    std::function<void(std::vector<std::string> args, std::string working_folder)>;

class InstanceGuard {
 public:
  virtual ~InstanceGuard() = default;
};

// The outcome for the launch that found another instance: true once that
// instance acknowledged the hand-over.
struct HandedOver {
  bool acknowledged = false;
};

// Takes the guard in `folder` (created when missing), or hands `args` and
// `working_folder` to the instance that holds it, waiting at most
// `answer_limit` for its acknowledgement. Fails when neither can be done.
Result<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>> take_single_instance(
    const std::filesystem::path& folder, const std::vector<std::string>& args,
    const std::string& working_folder, SecondInstanceHandler on_second,
    std::chrono::milliseconds answer_limit = std::chrono::seconds(5));

// The hand-over's bytes: the working folder, then each argument, each ended
// by a NUL. None when the bytes are not of that form.
std::string encode_hand_over(const std::vector<std::string>& args,
                             const std::string& working_folder);
std::optional<std::pair<std::vector<std::string>, std::string>> decode_hand_over(
    std::string_view bytes);

}  // namespace velkaro::ui
