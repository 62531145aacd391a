#pragma once

// Opening X display connections for the X11 platform layer, and the record
// of input this process injected itself, so that capture can tell it apart
// from input that other programs inject through the same XTest devices.

#include <cstdint>
#include <memory>

#include <X11/Xlib.h>

#include "runtime/result.hpp"

namespace velkaro::core::platform::x11 {

struct DisplayCloser {
  void operator()(Display* d) const;
};
using DisplayPtr = std::unique_ptr<Display, DisplayCloser>;

// Opens a connection to the display that DISPLAY names. Xlib is made
// thread-safe and its fatal default error handler replaced before the first
// connection opens.
Result<DisplayPtr> open_display();

// Whether a connection that open_display made has lost its X server. Nothing
// more may be asked of such a connection but to close it.
bool connection_lost(const Display* d);
// Records that loss; open_display's connections record it themselves, a
// caller with its own I/O error exit handler calls this from it.
void note_connection_lost(const Display* d);

// Kinds of injected input, as the capture sees them come back.
enum class InjectedKind { kKeyPress, kKeyRelease, kButtonPress, kButtonRelease, kMotion };

// Notes one event about to be injected.
void note_injected(InjectedKind kind, unsigned detail);

// True (and forgets the note) when an event from an XTest device matches an
// injection noted in the last two seconds.
bool take_injected(InjectedKind kind, unsigned detail);

// Notes a pointer motion about to be injected, by the values its raw event
// will carry: the target of an absolute motion, the distance of a relative
// one.
void note_injected_motion(std::int32_t x, std::int32_t y);

// True (and forgets the note) when a raw motion from an XTest device carries
// the values of a motion noted in the last two seconds. Any other motion,
// another program's, is never taken for one of ours.
bool take_injected_motion(std::int32_t x, std::int32_t y);

}  // namespace velkaro::core::platform::x11
