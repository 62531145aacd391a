#pragma once
// The state of the multicast DNS responder and browser, which share one
// socket, one thread and one clock: the responder (mdns_responder.cpp)
// announces and answers, the browser (mdns_browser.cpp) learns from what
// others announce. All of it is touched only on the responder's thread.

#include <spdlog/logger.h>
#include <array>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <chrono>
#include <map>
#include <optional>
#include <thread>

#include "daemon/network/dns_message.hpp"
#include "daemon/network/mdns_responder.hpp"
#include "daemon/network/network_log.hpp"

namespace velkaro::daemon::network {

using Clock = std::chrono::steady_clock;
using udp = asio::ip::udp;

inline constexpr auto kResolveRetry = std::chrono::seconds(1);
inline constexpr std::size_t kMaxPacket = 9000;
// Room for every cached service to be reported a few times over before
// the browsing task takes them, so a burst of announcements loses nothing.
inline constexpr std::size_t kEventRoom = 2048;
// Whatever others announce is kept within bounds, so that a flood of
// made-up services cannot grow the cache without end.
inline constexpr std::size_t kMaxFound = 512;
inline constexpr std::size_t kMaxAddressesPerHost = 16;

// The full name in lower case, as the responder's maps key it.
std::string key_of(const dns::Name& name);

// Whether every label and the whole name fit the limits of the wire form.
bool valid_labels(const dns::Name& name);

struct MdnsResponder::Impl : std::enable_shared_from_this<MdnsResponder::Impl> {
  explicit Impl(MdnsOptions o) : options(o), socket(io), timer(io) {}

  // ---- state, touched only on the responder's thread ----
  struct Registered {
    ServiceInfo info;
    dns::Name type;
    dns::Name full;
    dns::Name host;
    int announcements_left = 0;
    Clock::time_point next_announcement;
  };
  struct Browse {
    dns::Name type;
    runtime::Sender<BrowseEvent> events;
    Clock::time_point next_query;
    Clock::duration interval = std::chrono::seconds(1);
  };
  struct Found {
    std::string fullname;
    dns::Name name;
    std::size_t browse = 0;  // index into browses
    Clock::time_point expires;
    std::optional<dns::Name> host;
    std::uint16_t port = 0;
    Clock::time_point srv_expires;
    Clock::time_point last_question{};
    std::optional<ServiceResolved> reported;
  };
  struct HostAddress {
    asio::ip::address address;
    Clock::time_point expires;
  };

  MdnsOptions options;
  asio::io_context io;
  udp::socket socket;
  asio::steady_timer timer;
  std::thread thread;
  std::array<std::uint8_t, kMaxPacket> buffer{};
  udp::endpoint sender;
  std::map<std::string, Registered> registered;  // by key of the full name
  std::vector<Browse> browses;
  std::map<std::string, Found> found;  // by key of the full name
  std::map<std::string, std::vector<HostAddress>> hosts;
  Clock::time_point next_address_check;
  // Set when the responder ends: no handler arms itself again, so the
  // thread's loop runs out of work and every handler (each holding this
  // object) is released.
  bool stopping = false;

  udp::endpoint group_endpoint() const { return {options.group, options.port}; }

  // ---- sending ----
  void send(const dns::Message& m, const udp::endpoint& to);

  void send_on_each_interface(const std::vector<std::uint8_t>& bytes, const udp::endpoint& to);

  dns::Record ptr_record(const Registered& r, std::uint32_t ttl) const;
  dns::Record srv_record(const Registered& r, std::uint32_t ttl) const;
  dns::Record txt_record(const Registered& r, std::uint32_t ttl) const;
  void add_address_records(const Registered& r, std::uint32_t ttl, bool v4, bool v6,
                           std::vector<dns::Record>& out) const;
  dns::Message full_announcement(const Registered& r, bool goodbye) const;

  // ---- answering questions ----
  void answer(const dns::Message& query, const udp::endpoint& from);

  // ---- learning from answers ----
  void absorb(const dns::Message& m, Clock::time_point now);

  // Reports what became complete or changed; asks for what is missing.
  void settle(Clock::time_point now);

  void emit(std::size_t browse, BrowseEvent event);

  // ---- the clock ----
  void tick();

  void refresh_addresses(Clock::time_point now);

  void schedule_tick();

  void receive();

  void on_packet(std::size_t n);

  void say_goodbye_to_all();
};

}  // namespace velkaro::daemon::network
