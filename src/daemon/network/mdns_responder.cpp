#include "daemon/network/mdns_responder.hpp"

#include <algorithm>
#include <asio/ip/multicast.hpp>
#include <asio/post.hpp>
#include <future>

#include "daemon/network/local_addresses.hpp"
#include "daemon/network/mdns_responder_impl.hpp"
#include "daemon/network/network_log.hpp"

namespace velkaro::daemon::network {
namespace {

constexpr std::uint32_t kHostTtl = 120;      // SRV, A, AAAA
constexpr std::uint32_t kServiceTtl = 4500;  // PTR, TXT
constexpr auto kTick = std::chrono::milliseconds(250);
constexpr auto kMaxQueryInterval = std::chrono::seconds(60);
const dns::Name kServicesName{"_services", "_dns-sd", "_udp", "local"};

bool ends_in_local(const dns::Name& name) {
  return !name.empty() && dns::same_name({name.back()}, {"local"});
}

// Whether `a` lies in the network of one of this machine's interfaces (or is
// one of its own addresses). A unicast answer goes only there, so that a
// question with a forged sender from elsewhere cannot aim answers at
// someone.
bool on_local_link(const asio::ip::address& a) {
  if (a.is_loopback()) return true;
  const auto networks = local_networks();
  return std::any_of(networks.begin(), networks.end(),
                     [&a](const LocalNetwork& n) { return in_network(a, n); });
}

}  // namespace

std::string key_of(const dns::Name& name) {
  std::string k = dns::name_text(name);
  for (char& c : k) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return k;
}

bool valid_labels(const dns::Name& name) {
  std::size_t wire = 1;
  for (const auto& l : name) {
    if (l.empty() || l.size() > dns::kMaxLabel) return false;
    wire += 1 + l.size();
  }
  return wire <= dns::kMaxNameWire && !name.empty();
}

Result<ServiceInfo> build_service_info(std::string service_type, std::string instance,
                                       std::string host, std::vector<asio::ip::address> addresses,
                                       std::uint16_t port) {
  if (instance.empty() || instance.size() > dns::kMaxLabel) {
    return fail("the instance name \"" + instance + "\" is empty or longer than 63 bytes");
  }
  const auto type = dns::name_from_text(service_type);
  if (!valid_labels(type) || type.size() < 3 || !ends_in_local(type)) {
    return fail("\"" + service_type + "\" is not a service type of the local domain");
  }
  const auto host_name = dns::name_from_text(host);
  if (!valid_labels(host_name) || !ends_in_local(host_name)) {
    return fail("\"" + host + "\" is not a host name of the local domain");
  }
  dns::Name full{instance};
  full.insert(full.end(), type.begin(), type.end());
  if (!valid_labels(full)) return fail("the full service name is longer than 255 bytes");
  if (addresses.empty()) return fail("the service has no address");
  ServiceInfo info;
  info.service_type = dns::name_text(type);
  info.instance = std::move(instance);
  info.host = dns::name_text(host_name);
  info.addresses = std::move(addresses);
  info.port = port;
  return info;
}

void MdnsResponder::Impl::send(const dns::Message& m, const udp::endpoint& to) {
  auto bytes = dns::encode_message(m);
  if (!bytes) {
    mdns_log().debug("Could not write an mDNS packet: {}", bytes.error().text());
    return;
  }
  std::error_code ec;
  socket.send_to(asio::buffer(*bytes), to, 0, ec);
  if (ec == asio::error::network_unreachable && to.address().is_multicast()) {
    // No route for the group (a network without a default route): the
    // packet goes out on each interface with an address instead.
    send_on_each_interface(*bytes, to);
    return;
  }
  if (ec) mdns_log().debug("Could not send an mDNS packet: {}", ec.message());
}

void MdnsResponder::Impl::send_on_each_interface(const std::vector<std::uint8_t>& bytes,
                                                 const udp::endpoint& to) {
  std::error_code ec;
  for (const auto& a : usable_local_addresses()) {
    if (!a.is_v4()) continue;
    socket.set_option(asio::ip::multicast::outbound_interface(a.to_v4()), ec);
    if (!ec) socket.send_to(asio::buffer(bytes), to, 0, ec);
    if (ec)
      mdns_log().debug("Could not send an mDNS packet from {}: {}", a.to_string(), ec.message());
  }
  socket.set_option(asio::ip::multicast::outbound_interface(asio::ip::address_v4::any()), ec);
}

dns::Record MdnsResponder::Impl::ptr_record(const Registered& r, std::uint32_t ttl) const {
  dns::Record rec;
  rec.name = r.type;
  rec.type = dns::kTypePtr;
  rec.ttl = ttl;
  rec.target = r.full;
  return rec;
}

dns::Record MdnsResponder::Impl::srv_record(const Registered& r, std::uint32_t ttl) const {
  dns::Record rec;
  rec.name = r.full;
  rec.type = dns::kTypeSrv;
  rec.cache_flush = true;
  rec.ttl = ttl;
  rec.port = r.info.port;
  rec.target = r.host;
  return rec;
}

dns::Record MdnsResponder::Impl::txt_record(const Registered& r, std::uint32_t ttl) const {
  dns::Record rec;
  rec.name = r.full;
  rec.type = dns::kTypeTxt;
  rec.cache_flush = true;
  rec.ttl = ttl;
  return rec;
}

void MdnsResponder::Impl::add_address_records(const Registered& r, std::uint32_t ttl, bool v4,
                                              bool v6, std::vector<dns::Record>& out) const {
  for (const auto& a : r.info.addresses) {
    if ((a.is_v4() && !v4) || (a.is_v6() && !v6)) continue;
    dns::Record rec;
    rec.name = r.host;
    rec.type = a.is_v4() ? dns::kTypeA : dns::kTypeAaaa;
    rec.cache_flush = true;
    rec.ttl = ttl;
    rec.address = a;
    out.push_back(std::move(rec));
  }
}

dns::Message MdnsResponder::Impl::full_announcement(const Registered& r, bool goodbye) const {
  dns::Message m;
  m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  m.answers.push_back(ptr_record(r, goodbye ? 0 : kServiceTtl));
  m.answers.push_back(srv_record(r, goodbye ? 0 : kHostTtl));
  m.answers.push_back(txt_record(r, goodbye ? 0 : kServiceTtl));
  add_address_records(r, goodbye ? 0 : kHostTtl, true, true, m.answers);
  return m;
}

void MdnsResponder::Impl::answer(const dns::Message& query, const udp::endpoint& from) {
  dns::Message reply;
  reply.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
  auto has = [](const std::vector<dns::Record>& v, const dns::Record& r) {
    return std::find(v.begin(), v.end(), r) != v.end();
  };
  auto add = [&](std::vector<dns::Record>& v, dns::Record r) {
    if (!has(reply.answers, r) && !has(reply.additionals, r)) v.push_back(std::move(r));
  };
  for (const auto& q : query.questions) {
    const bool any = q.type == dns::kTypeAny;
    for (const auto& [key, r] : registered) {
      if (dns::same_name(q.name, kServicesName) && (any || q.type == dns::kTypePtr)) {
        dns::Record rec;
        rec.name = kServicesName;
        rec.type = dns::kTypePtr;
        rec.ttl = kServiceTtl;
        rec.target = r.type;
        add(reply.answers, std::move(rec));
      }
      if (dns::same_name(q.name, r.type) && (any || q.type == dns::kTypePtr)) {
        add(reply.answers, ptr_record(r, kServiceTtl));
        add(reply.additionals, srv_record(r, kHostTtl));
        add(reply.additionals, txt_record(r, kServiceTtl));
        std::vector<dns::Record> addresses;
        add_address_records(r, kHostTtl, true, true, addresses);
        for (auto& a : addresses) add(reply.additionals, std::move(a));
      }
      if (dns::same_name(q.name, r.full)) {
        if (any || q.type == dns::kTypeSrv) {
          add(reply.answers, srv_record(r, kHostTtl));
          std::vector<dns::Record> addresses;
          add_address_records(r, kHostTtl, true, true, addresses);
          for (auto& a : addresses) add(reply.additionals, std::move(a));
        }
        if (any || q.type == dns::kTypeTxt) add(reply.answers, txt_record(r, kServiceTtl));
      }
      if (dns::same_name(q.name, r.host)) {
        std::vector<dns::Record> addresses;
        add_address_records(r, kHostTtl, any || q.type == dns::kTypeA,
                            any || q.type == dns::kTypeAaaa, addresses);
        for (auto& a : addresses) add(reply.answers, std::move(a));
      }
    }
  }
  if (reply.answers.empty()) return;
  if (from.port() != options.port) {
    if (!on_local_link(from.address())) return;
    // A simple resolver asking from another port gets a unicast answer
    // that repeats its question and id, without cache-flush bits.
    reply.id = query.id;
    reply.questions = query.questions;
    for (auto* section : {&reply.answers, &reply.additionals}) {
      for (auto& rec : *section) {
        rec.cache_flush = false;
        rec.ttl = std::min<std::uint32_t>(rec.ttl, 10);
      }
    }
    send(reply, from);
    return;
  }
  send(reply, group_endpoint());
}

void MdnsResponder::Impl::tick() {
  const auto now = Clock::now();
  for (auto& b : browses) {
    if (now < b.next_query) continue;
    dns::Message q;
    q.questions.push_back({b.type, dns::kTypePtr, dns::kClassIn, false});
    send(q, group_endpoint());
    b.next_query = now + b.interval;
    b.interval = std::min<Clock::duration>(b.interval * 2, kMaxQueryInterval);
  }
  for (auto& [key, r] : registered) {
    if (r.announcements_left > 0 && now >= r.next_announcement) {
      send(full_announcement(r, false), group_endpoint());
      --r.announcements_left;
      r.next_announcement = now + std::chrono::seconds(1);
    }
  }
  for (auto it = found.begin(); it != found.end();) {
    if (it->second.expires <= now) {
      const std::string name = it->second.fullname;
      const std::size_t browse = it->second.browse;
      it = found.erase(it);
      emit(browse, ServiceRemoved{name});
    } else {
      ++it;
    }
  }
  for (auto it = hosts.begin(); it != hosts.end();) {
    std::erase_if(it->second, [&](const HostAddress& h) { return h.expires <= now; });
    it = it->second.empty() ? hosts.erase(it) : std::next(it);
  }
  if (now >= next_address_check) {
    next_address_check = now + options.address_check;
    refresh_addresses(now);
  }
  settle(now);
}

void MdnsResponder::Impl::refresh_addresses(Clock::time_point now) {
  std::vector<asio::ip::address> current;
  bool computed = false;
  for (auto& [key, r] : registered) {
    if (!r.info.automatic_addresses) continue;
    if (!computed) {
      current = usable_local_addresses();
      computed = true;
    }
    if (current == r.info.addresses) continue;
    // Withdraw the addresses that went, then announce the new set.
    Registered old = r;
    old.info.addresses.clear();
    for (const auto& a : r.info.addresses) {
      if (std::find(current.begin(), current.end(), a) == current.end()) {
        old.info.addresses.push_back(a);
      }
    }
    if (!old.info.addresses.empty()) {
      dns::Message bye;
      bye.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
      add_address_records(old, 0, true, true, bye.answers);
      send(bye, group_endpoint());
    }
    r.info.addresses = current;
    r.announcements_left = 2;
    r.next_announcement = now;
  }
}

void MdnsResponder::Impl::schedule_tick() {
  timer.expires_after(kTick);
  timer.async_wait([self = shared_from_this()](std::error_code ec) {
    if (ec || self->stopping) return;
    self->tick();
    self->schedule_tick();
  });
}

void MdnsResponder::Impl::receive() {
  socket.async_receive_from(
      asio::buffer(buffer), sender, [self = shared_from_this()](std::error_code ec, std::size_t n) {
        if (ec == asio::error::operation_aborted || self->stopping || !self->socket.is_open()) {
          return;
        }
        if (!ec) self->on_packet(n);
        self->receive();
      });
}

void MdnsResponder::Impl::on_packet(std::size_t n) {
  auto m = dns::parse_message(std::span<const std::uint8_t>(buffer.data(), n));
  if (!m) {
    mdns_log().debug("Ignoring a malformed mDNS packet from {}: {}", sender.address().to_string(),
                     m.error().text());
    return;
  }
  if (m->is_response()) {
    absorb(*m, Clock::now());
  } else if (!m->questions.empty() && m->authorities.empty()) {
    // Questions with records in the authority section are probes of a
    // name someone is about to claim; they need no answer from here.
    answer(*m, sender);
  }
}

void MdnsResponder::Impl::say_goodbye_to_all() {
  for (const auto& [key, r] : registered) send(full_announcement(r, true), group_endpoint());
  registered.clear();
}

Result<std::unique_ptr<MdnsResponder>> MdnsResponder::create(MdnsOptions options) {
  auto impl = std::make_shared<Impl>(options);
  std::error_code ec;
  auto& s = impl->socket;
  s.open(udp::v4(), ec);
  if (ec) return fail("Could not open the mDNS socket: " + ec.message());
  s.set_option(udp::socket::reuse_address(true), ec);
  if (ec) return fail("Could not share the mDNS port: " + ec.message());
#ifdef SO_REUSEPORT
  int on = 1;
  if (::setsockopt(s.native_handle(), SOL_SOCKET, SO_REUSEPORT, &on, sizeof on) != 0) {
    return fail("Could not share the mDNS port: " +
                std::error_code(errno, std::system_category()).message());
  }
#endif
  s.bind({asio::ip::address_v4::any(), options.port}, ec);
  if (ec)
    return fail("Could not bind the mDNS port " + std::to_string(options.port) + ": " +
                ec.message());
  std::error_code default_join;
  s.set_option(asio::ip::multicast::join_group(options.group), default_join);
  // Also on every other interface with an address, so that services on
  // each network are heard; an interface that refuses is left out. Where
  // the group has no route (no default route) only these joins succeed.
  bool joined = !default_join;
  for (const auto& a : usable_local_addresses()) {
    if (!a.is_v4()) continue;
    std::error_code interface_join;
    s.set_option(asio::ip::multicast::join_group(options.group, a.to_v4()), interface_join);
    joined = joined || !interface_join;
  }
  if (!joined) return fail("Could not join the mDNS group: " + default_join.message());
  s.set_option(asio::ip::multicast::enable_loopback(true), ec);
  s.set_option(asio::ip::multicast::hops(255), ec);
  impl->next_address_check = Clock::now() + options.address_check;
  impl->receive();
  impl->schedule_tick();
  impl->thread = std::thread([raw = impl.get()] {
    try {
      raw->io.run();
    } catch (const std::exception& e) {
      mdns_log().error("The mDNS responder stopped: {}", e.what());
    }
  });
  return std::unique_ptr<MdnsResponder>(new MdnsResponder(std::move(impl)));
}

MdnsResponder::~MdnsResponder() {
  std::promise<void> done;
  auto finished = done.get_future();
  asio::post(impl_->io, [impl = impl_.get(), &done] {
    impl->stopping = true;
    impl->say_goodbye_to_all();
    std::error_code ignored;
    impl->timer.cancel();
    impl->socket.close(ignored);
    done.set_value();
  });
  // The loop ends by itself once the cancelled handlers have run.
  if (finished.wait_for(std::chrono::seconds(2)) != std::future_status::ready) impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  // Handlers left behind by a stop still hold the state; run them out.
  impl_->stopping = true;
  impl_->io.restart();
  impl_->io.poll();
}

Result<std::string> MdnsResponder::register_service(const ServiceInfo& info) {
  auto checked =
      build_service_info(info.service_type, info.instance, info.host, info.addresses, info.port);
  if (!checked) return std::unexpected(std::move(checked.error()));
  checked->automatic_addresses = info.automatic_addresses;
  Impl::Registered r;
  r.type = dns::name_from_text(checked->service_type);
  r.full = dns::Name{checked->instance};
  r.full.insert(r.full.end(), r.type.begin(), r.type.end());
  r.host = dns::name_from_text(checked->host);
  r.info = std::move(*checked);
  r.announcements_left = 2;
  r.next_announcement = Clock::now();
  std::string fullname = r.info.fullname();
  asio::post(impl_->io, [impl = impl_, r = std::move(r)]() mutable {
    const auto key = key_of(r.full);
    impl->registered.insert_or_assign(key, std::move(r));
    impl->tick();
  });
  return fullname;
}

Result<void> MdnsResponder::unregister_service(const std::string& fullname) {
  asio::post(impl_->io, [impl = impl_, fullname] {
    // The full name is the instance (one label, dots allowed) and the type:
    // find it by its text.
    for (auto it = impl->registered.begin(); it != impl->registered.end(); ++it) {
      if (it->second.info.fullname() == fullname) {
        impl->send(impl->full_announcement(it->second, true), impl->group_endpoint());
        impl->registered.erase(it);
        return;
      }
    }
  });
  return {};
}

}  // namespace velkaro::daemon::network
