#pragma once

// Asks the owner of CLIPBOARD for one target at a time, over a display
// connection and window of its own, and collects the answer, also when it
// comes in INCR chunks. Each answer or chunk has a second; an answer of more
// than 64 MiB is given up. One request at a time.

#include <X11/Xlib.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/x11/clipboard_atoms_x11.hpp"
#include "core/platform/x11/connection_x11.hpp"
#include "runtime/result.hpp"

namespace velkaro::core::platform::x11 {

inline constexpr std::size_t kMaxSelectionBytes = std::size_t{64} << 20;

struct SelectionAnswer {
  Atom type = 0;
  int format = 0;
  std::vector<unsigned char> bytes;  // format 32: one 32-bit value each 4 bytes
};

class SelectionReader {
 public:
  static Result<SelectionReader> open();

  const ClipboardAtoms& atoms() const { return atoms_; }
  Display* display() const { return display_.get(); }

  // The owner's targets; nothing when CLIPBOARD has no owner or the owner
  // does not answer in time or answers something that is not a list of
  // atoms.
  std::optional<std::vector<Atom>> targets();
  // The owner's answer for `target`; nothing when it refuses, does not
  // answer in time, stops midway or sends more than the limit.
  std::optional<SelectionAnswer> fetch(Atom target);

  void set_timeout(std::chrono::milliseconds timeout) { timeout_ = timeout; }

 private:
  SelectionReader() = default;
  std::optional<SelectionAnswer> take_property(Atom property, bool& too_large);

  DisplayPtr display_;
  Window window_ = 0;
  ClipboardAtoms atoms_;
  std::vector<Atom> properties_;  // taken in turn, so a late answer lands apart
  std::size_t next_property_ = 0;
  std::chrono::milliseconds timeout_{1000};
};

}  // namespace velkaro::core::platform::x11
