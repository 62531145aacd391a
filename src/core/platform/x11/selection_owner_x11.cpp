#include "core/platform/x11/selection_owner_x11.hpp"

#include <X11/Xatom.h>

#include <algorithm>

namespace velkaro::core::platform::x11 {
namespace {

constexpr auto kChunkWait = std::chrono::seconds(1);

}  // namespace

SelectionOwner::SelectionOwner(Display* d, Window window, const ClipboardAtoms& atoms)
    : d_(d), window_(window), atoms_(atoms) {
  // A request may carry at most this many bytes (with big requests far
  // more); keep well below it, and below what requestors want at once.
  long units = XExtendedMaxRequestSize(d);
  if (units == 0) units = XMaxRequestSize(d);
  const std::size_t limit = static_cast<std::size_t>(units) * 4;
  chunk_ = std::min<std::size_t>(limit > 8192 ? limit - 4096 : 4096, 256 * 1024);
}

void SelectionOwner::serve(std::shared_ptr<const OwnedContent> content, Time time) {
  content_ = std::move(content);
  since_ = time;
}

void SelectionOwner::on_request(const XSelectionRequestEvent& request) {
  // Clients from before ICCCM 2 give no property: the target names it.
  const Atom property = request.property == 0 ? request.target : request.property;
  answer(request, property);
}

void SelectionOwner::answer(const XSelectionRequestEvent& request, Atom property) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = request.display;
  reply.requestor = request.requestor;
  reply.selection = request.selection;
  reply.target = request.target;
  reply.time = request.time;
  reply.property = 0;  // refused, unless set below

  // A request from before we owned the selection is not ours to answer.
  const bool ours = content_ && request.selection == atoms_.clipboard &&
                    (request.time == CurrentTime || request.time >= since_);
  if (ours && request.target == atoms_.targets) {
    std::vector<long> list = {static_cast<long>(atoms_.targets),
                              static_cast<long>(atoms_.timestamp)};
    for (const auto& t : content_->targets) list.push_back(static_cast<long>(t.target));
    XChangeProperty(d_, request.requestor, property, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data()),
                    static_cast<int>(list.size()));
    reply.property = property;
  } else if (ours && request.target == atoms_.timestamp) {
    const long time = static_cast<long>(since_);
    XChangeProperty(d_, request.requestor, property, XA_INTEGER, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&time), 1);
    reply.property = property;
  } else if (ours) {
    const auto it = std::find_if(content_->targets.begin(), content_->targets.end(),
                                 [&](const ServedTarget& t) { return t.target == request.target; });
    if (it != content_->targets.end()) {
      const auto& bytes = *it->bytes;
      if (bytes.size() <= chunk_) {
        XChangeProperty(d_, request.requestor, property, it->type, 8, PropModeReplace, bytes.data(),
                        static_cast<int>(bytes.size()));
      } else {
        // INCR: announce the size, then send a chunk each time the
        // requestor deletes the property.
        XSelectInput(d_, request.requestor, PropertyChangeMask);
        const long size = static_cast<long>(bytes.size());
        XChangeProperty(d_, request.requestor, property, atoms_.incr, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&size), 1);
        std::erase_if(transfers_, [&](const Transfer& t) {
          return t.requestor == request.requestor && t.property == property;
        });
        transfers_.push_back({request.requestor, property, it->type, it->bytes, 0, false,
                              Clock::now() + kChunkWait});
      }
      reply.property = property;
    }
  }
  XSendEvent(d_, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&reply));
  XFlush(d_);
}

void SelectionOwner::on_property(const XPropertyEvent& event) {
  if (event.state != PropertyDelete) return;
  const auto it = std::find_if(transfers_.begin(), transfers_.end(), [&](const Transfer& t) {
    return t.requestor == event.window && t.property == event.atom;
  });
  if (it == transfers_.end()) return;
  if (it->finished) {  // the requestor took the final empty chunk
    const Window requestor = it->requestor;
    transfers_.erase(it);
    stop_watching(requestor);
    return;
  }
  const std::size_t n = std::min(chunk_, it->bytes->size() - it->sent);
  XChangeProperty(d_, it->requestor, it->property, it->type, 8, PropModeReplace,
                  it->bytes->data() + it->sent, static_cast<int>(n));
  it->sent += n;
  it->finished = n == 0;
  it->deadline = Clock::now() + kChunkWait;
  XFlush(d_);
}

void SelectionOwner::expire(Clock::time_point now) {
  std::vector<Window> gone;
  std::erase_if(transfers_, [&](const Transfer& t) {
    if (t.deadline > now) return false;
    gone.push_back(t.requestor);
    return true;
  });
  for (Window w : gone) stop_watching(w);
}

std::optional<SelectionOwner::Clock::time_point> SelectionOwner::next_deadline() const {
  std::optional<Clock::time_point> next;
  for (const auto& t : transfers_)
    if (!next || t.deadline < *next) next = t.deadline;
  return next;
}

void SelectionOwner::stop_watching(Window requestor) {
  const bool still = std::any_of(transfers_.begin(), transfers_.end(),
                                 [&](const Transfer& t) { return t.requestor == requestor; });
  if (!still && requestor != window_) XSelectInput(d_, requestor, NoEventMask);
  XFlush(d_);
}

}  // namespace velkaro::core::platform::x11
