#include "core/platform/x11/selection_reader_x11.hpp"

#include <X11/Xatom.h>

#include "core/platform/x11/event_wait_x11.hpp"

namespace velkaro::core::platform::x11 {
namespace {

using Clock = std::chrono::steady_clock;

struct XFreeDeleter {
  void operator()(unsigned char* p) const {
    if (p) XFree(p);
  }
};

}  // namespace

Result<SelectionReader> SelectionReader::open() {
  auto display = open_display();
  if (!display) return fail(std::move(display).error());
  SelectionReader r;
  r.display_ = std::move(*display);
  Display* d = r.display_.get();
  r.atoms_ = ClipboardAtoms::intern(d);
  XSetWindowAttributes attributes{};
  attributes.event_mask = PropertyChangeMask;
  r.window_ = XCreateWindow(d, DefaultRootWindow(d), -10, -10, 1, 1, 0, CopyFromParent, InputOnly,
                            CopyFromParent, CWEventMask, &attributes);
  for (int i = 0; i < 8; ++i) {
    const std::string name = "VELKARO_SELECTION_" + std::to_string(i);
    r.properties_.push_back(XInternAtom(d, name.c_str(), False));
  }
  XSync(d, False);
  return r;
}

std::optional<std::vector<Atom>> SelectionReader::targets() {
  auto answer = fetch(atoms_.targets);
  if (!answer || answer->format != 32 ||
      (answer->type != XA_ATOM && answer->type != atoms_.targets))
    return std::nullopt;
  std::vector<Atom> list;
  for (std::size_t i = 0; i + 4 <= answer->bytes.size(); i += 4) {
    std::uint32_t v = 0;
    for (int b = 0; b < 4; ++b) v |= std::uint32_t{answer->bytes[i + b]} << (8 * b);
    list.push_back(v);
  }
  return list;
}

// Reads and deletes the property. Data of format 32 comes from Xlib as
// longs and is kept as 32-bit values.
std::optional<SelectionAnswer> SelectionReader::take_property(Atom property, bool& too_large) {
  Display* d = display_.get();
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* raw = nullptr;
  const long units = static_cast<long>(kMaxSelectionBytes / 4);
  const int status = XGetWindowProperty(d, window_, property, 0, units, True, AnyPropertyType,
                                        &type, &format, &items, &after, &raw);
  std::unique_ptr<unsigned char, XFreeDeleter> data(raw);
  if (status != Success) return std::nullopt;
  if (after > 0) {
    too_large = true;
    XDeleteProperty(d, window_, property);
    return std::nullopt;
  }
  SelectionAnswer answer;
  answer.type = type;
  answer.format = format;
  if (format == 8) {
    answer.bytes.assign(raw, raw + items);
  } else if (format == 16) {
    const auto* shorts = reinterpret_cast<const short*>(raw);
    for (unsigned long i = 0; i < items; ++i) {
      answer.bytes.push_back(static_cast<unsigned char>(shorts[i]));
      answer.bytes.push_back(static_cast<unsigned char>(shorts[i] >> 8));
    }
  } else if (format == 32) {
    const auto* longs = reinterpret_cast<const long*>(raw);
    for (unsigned long i = 0; i < items; ++i)
      for (int b = 0; b < 4; ++b)
        answer.bytes.push_back(
            static_cast<unsigned char>(static_cast<unsigned long>(longs[i]) >> (8 * b)));
  }
  return answer;
}

std::optional<SelectionAnswer> SelectionReader::fetch(Atom target) {
  Display* d = display_.get();
  // A connection whose server is gone may only be closed: Xlib's state is
  // not fit for another request.
  if (connection_lost(d)) return std::nullopt;
  const Atom property = properties_[next_property_];
  next_property_ = (next_property_ + 1) % properties_.size();

  // Whatever earlier, abandoned requests left behind is of no use now.
  XDeleteProperty(d, window_, property);
  XSync(d, False);
  if (connection_lost(d)) return std::nullopt;
  while (XPending(d) > 0) {
    XEvent stale;
    XNextEvent(d, &stale);
  }
  if (XGetSelectionOwner(d, atoms_.clipboard) == None) return std::nullopt;
  XConvertSelection(d, atoms_.clipboard, target, property, window_, CurrentTime);
  XFlush(d);

  auto ignore = [](XEvent&) {};
  XEvent event;
  const bool answered = wait_for_event(
      d, Clock::now() + timeout_,
      [&](const XEvent& e) {
        return e.type == SelectionNotify && e.xselection.requestor == window_ &&
               e.xselection.selection == atoms_.clipboard && e.xselection.target == target &&
               (e.xselection.property == property || e.xselection.property == None);
      },
      ignore, event);
  if (!answered || event.xselection.property == None) return std::nullopt;

  bool too_large = false;
  auto first = take_property(property, too_large);
  XFlush(d);
  if (!first) return std::nullopt;
  if (first->type != atoms_.incr) return first;

  // INCR: the owner writes a chunk each time we delete the property (the
  // read above did), and ends with an empty one.
  SelectionAnswer whole;
  bool first_chunk = true;
  for (;;) {
    const bool chunk = wait_for_event(
        d, Clock::now() + timeout_,
        [&](const XEvent& e) {
          return e.type == PropertyNotify && e.xproperty.window == window_ &&
                 e.xproperty.atom == property && e.xproperty.state == PropertyNewValue;
        },
        ignore, event);
    if (!chunk) return std::nullopt;
    auto piece = take_property(property, too_large);
    XFlush(d);
    if (!piece || too_large) return std::nullopt;
    if (first_chunk) {
      whole.type = piece->type;
      whole.format = piece->format;
      first_chunk = false;
    } else if (piece->bytes.empty()) {
      return whole;
    } else if (piece->type != whole.type || piece->format != whole.format) {
      return std::nullopt;
    }
    if (piece->bytes.empty()) return whole;
    if (whole.bytes.size() + piece->bytes.size() > kMaxSelectionBytes) {
      XDeleteProperty(d, window_, property);
      return std::nullopt;
    }
    whole.bytes.insert(whole.bytes.end(), piece->bytes.begin(), piece->bytes.end());
  }
}

}  // namespace velkaro::core::platform::x11
