#pragma once

// Answers other programs' requests for the CLIPBOARD selection while this
// process owns it: TARGETS, TIMESTAMP and the served targets, large answers
// in INCR chunks. Runs on the clipboard thread, which hands it the events.

#include <X11/Xlib.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include "core/platform/x11/clipboard_atoms_x11.hpp"
#include "core/platform/x11/owned_content_x11.hpp"

namespace velkaro::core::platform::x11 {

class SelectionOwner {
 public:
  using Clock = std::chrono::steady_clock;

  SelectionOwner(Display* d, Window window, const ClipboardAtoms& atoms);

  // Starts serving `content`, owned since `time`; nothing to stop serving.
  void serve(std::shared_ptr<const OwnedContent> content, Time time);
  const std::shared_ptr<const OwnedContent>& content() const { return content_; }

  void on_request(const XSelectionRequestEvent& request);
  // A requestor deleted a property: the next INCR chunk may go.
  void on_property(const XPropertyEvent& event);
  // Drops transfers whose requestor took more than a second for a chunk.
  void expire(Clock::time_point now);
  std::optional<Clock::time_point> next_deadline() const;
  std::size_t transfers() const { return transfers_.size(); }

 private:
  struct Transfer {
    Window requestor = 0;
    Atom property = 0;
    Atom type = 0;
    std::shared_ptr<const std::vector<unsigned char>> bytes;
    std::size_t sent = 0;
    bool finished = false;  // the zero-length chunk went out
    Clock::time_point deadline;
  };

  void answer(const XSelectionRequestEvent& request, Atom property);
  void stop_watching(Window requestor);

  Display* d_;
  Window window_;
  ClipboardAtoms atoms_;
  std::shared_ptr<const OwnedContent> content_;
  Time since_ = 0;
  std::size_t chunk_;  // the largest answer sent in one piece
  std::vector<Transfer> transfers_;
};

}  // namespace velkaro::core::platform::x11
