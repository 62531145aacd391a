// A client daemon that the desktop program disconnects, or connects to
// another server, while it has the input, on the clipboard tests' private X
// server, harness and velkaro-ctl: what the server pressed here is let go,
// and the event stream says once that the input left, before it says that
// the server is gone.

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client_clipboard_x11_fixture.hpp"

// Xlib last: it defines macros (None, Bool, Status) that clash with names above.
#include <X11/Xlib.h>
#include <X11/keysym.h>

namespace velkaro {
namespace {

using namespace clipboard_x11;

// Whether the X server has the key down, as a program on it would see.
class KeyWatch {
 public:
  KeyWatch() : display_(XOpenDisplay(std::getenv("DISPLAY"))) {}
  ~KeyWatch() {
    if (display_ != nullptr) XCloseDisplay(display_);
  }
  KeyWatch(const KeyWatch&) = delete;
  KeyWatch& operator=(const KeyWatch&) = delete;

  bool open() const { return display_ != nullptr; }
  bool down(KeySym sym) const {
    char keys[32];
    XQueryKeymap(display_, keys);
    const KeyCode code = XKeysymToKeycode(display_, sym);
    return (keys[code / 8] >> (code % 8)) & 1;
  }

 private:
  Display* display_;
};

template <typename P>
bool eventually(P p) {
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!p() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  return p();
}

// The input events of the stream, in order: "true", "false" for
// inputTransferChanged, "gone: <reason>" for disconnectedFromServer.
std::vector<std::string> input_and_server_events(const std::string& events) {
  std::vector<std::string> out;
  std::size_t at = 0;
  while (at < events.size()) {
    auto end = events.find('\n', at);
    if (end == std::string::npos) end = events.size();
    const auto line = events.substr(at, end - at);
    at = end + 1;
    if (line.find("\"type\":\"inputTransferChanged\"") != std::string::npos) {
      out.push_back(line.find("\"transferred\":true") != std::string::npos ? "true" : "false");
    } else if (line.find("\"type\":\"disconnectedFromServer\"") != std::string::npos) {
      const std::string key = "\"reason\":\"";
      const auto from = line.find(key);
      const auto reason = from == std::string::npos
                              ? std::string()
                              : line.substr(from + key.size(),
                                            line.find('"', from + key.size()) - from - key.size());
      out.push_back("gone: " + reason);
    }
  }
  return out;
}

// A request that ends the session while the input is here.
struct Leaving {
  std::string name;
  std::string request;
  std::string reply;
  std::string reason;
  friend void PrintTo(const Leaving& c, std::ostream* os) { *os << c.name; }
};

class ClientLeavesX11Test : public ClientClipboardX11Test,
                            public ::testing::WithParamInterface<Leaving> {};

TEST_P(ClientLeavesX11Test, EndingTheSessionWithTheInputHereLetsGoOfItsKeysAndSaysSoOnce) {
  const auto& c = GetParam();
  KeyWatch keys;
  ASSERT_TRUE(keys.open());
  harness_->command("here 10 10");
  harness_->command("send " + hex(core::InputEvent{core::KeyDown{0x1e, 4}}));
  ASSERT_TRUE(events_hold("\"transferred\":true")) << read_text(events_out_);
  ASSERT_TRUE(eventually([&] { return keys.down(XK_a); }));

  const auto left = ctl(c.request);
  EXPECT_NE(left.find(c.reply), std::string::npos) << left;
  ASSERT_TRUE(events_hold(c.reason)) << read_text(events_out_);
  EXPECT_TRUE(eventually([&] { return !keys.down(XK_a); }));
  auto heard = input_and_server_events(read_text(events_out_));
  // A new server's own attempts may follow.
  if (heard.size() > 3) heard.resize(3);
  EXPECT_EQ(heard, (std::vector<std::string>{"true", "false", "gone: " + c.reason}));
  const auto status = ctl(ctl_request("getStatus"));
  EXPECT_NE(status.find("\"inputTransferred\":false"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ClientLeavesX11Test,
    ::testing::Values(Leaving{"Disconnect",
                              ctl_request("disconnect", ",\"peer_id\":\"server-127-0-0-1-" +
                                                            std::to_string(kServerPort) + "\""),
                              "Disconnected from server 127.0.0.1", "User requested disconnect"},
                      // Nothing listens there; the old session ends all the same.
                      Leaving{"ConnectElsewhere",
                              ctl_request("connect", ",\"address\":\"127.0.0.1:" +
                                                         std::to_string(kServerPort + 1) + "\""),
                              "Connecting to 127.0.0.1:" + std::to_string(kServerPort + 1),
                              "Connecting to new server"}),
    [](const ::testing::TestParamInfo<Leaving>& info) { return info.param.name; });

}  // namespace
}  // namespace velkaro
