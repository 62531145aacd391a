// The browser's half of the multicast DNS responder: what others announce is
// cached for as long as they say, completed with questions, and reported.

#include <algorithm>
#include <asio/post.hpp>

#include "daemon/network/mdns_responder.hpp"
#include "daemon/network/mdns_responder_impl.hpp"

namespace velkaro::daemon::network {

void MdnsResponder::Impl::absorb(const dns::Message& m, Clock::time_point now) {
  std::vector<const dns::Record*> records;
  for (const auto* section : {&m.answers, &m.additionals}) {
    for (const auto& r : *section) records.push_back(&r);
  }
  // Pointers first, so that a service's other records in the same packet
  // find it.
  for (const auto* r : records) {
    if (r->type != dns::kTypePtr) continue;
    for (std::size_t b = 0; b < browses.size(); ++b) {
      if (!dns::same_name(r->name, browses[b].type)) continue;
      if (r->target.empty() ||
          !dns::same_name(dns::Name(r->target.begin() + 1, r->target.end()), browses[b].type)) {
        continue;
      }
      const auto key = key_of(r->target);
      if (r->ttl == 0) {
        if (auto it = found.find(key); it != found.end()) {
          const std::string name = it->second.fullname;
          const std::size_t browse = it->second.browse;
          found.erase(it);
          emit(browse, ServiceRemoved{name});
        }
        continue;
      }
      if (found.size() >= kMaxFound && !found.contains(key)) continue;
      auto [it, fresh] = found.try_emplace(key);
      if (fresh) {
        it->second.fullname = dns::name_text(r->target);
        it->second.name = r->target;
        it->second.browse = b;
      }
      it->second.expires = now + std::chrono::seconds(r->ttl);
    }
  }
  for (const auto* r : records) {
    if (r->type == dns::kTypeSrv) {
      auto it = found.find(key_of(r->name));
      if (it == found.end()) continue;
      if (r->ttl == 0) {
        it->second.host.reset();
        continue;
      }
      it->second.host = r->target;
      it->second.port = r->port;
      it->second.srv_expires = now + std::chrono::seconds(r->ttl);
    }
  }
  // Addresses only of hosts that a found service names.
  std::map<std::string, bool> wanted_hosts;
  for (const auto& [key, f] : found) {
    if (f.host) wanted_hosts[key_of(*f.host)] = true;
  }
  std::erase_if(hosts, [&](const auto& h) { return !wanted_hosts.contains(h.first); });
  std::map<std::string, bool> flushed;  // host key and family, once per packet
  for (const auto* r : records) {
    if (r->type == dns::kTypeA || r->type == dns::kTypeAaaa) {
      if (!wanted_hosts.contains(key_of(r->name))) continue;
      auto& list = hosts[key_of(r->name)];
      const std::string family = key_of(r->name) + (r->type == dns::kTypeA ? "4" : "6");
      if (r->cache_flush && !flushed[family]) {
        flushed[family] = true;
        std::erase_if(list, [&](const HostAddress& h) {
          return h.address.is_v4() == (r->type == dns::kTypeA);
        });
      }
      auto same = std::find_if(list.begin(), list.end(),
                               [&](const HostAddress& h) { return h.address == r->address; });
      if (r->ttl == 0) {
        if (same != list.end()) list.erase(same);
        continue;
      }
      if (same == list.end()) {
        if (list.size() >= kMaxAddressesPerHost) continue;
        list.push_back({r->address, now + std::chrono::seconds(r->ttl)});
      } else {
        same->expires = now + std::chrono::seconds(r->ttl);
      }
    }
  }
  settle(now);
}

void MdnsResponder::Impl::settle(Clock::time_point now) {
  for (auto& [key, f] : found) {
    if (f.host && f.srv_expires <= now) f.host.reset();
    std::vector<asio::ip::address> addresses;
    if (f.host) {
      if (auto h = hosts.find(key_of(*f.host)); h != hosts.end()) {
        for (const auto& a : h->second) addresses.push_back(a.address);
      }
    }
    if (f.host && !addresses.empty()) {
      ServiceResolved resolved{f.fullname, addresses, f.port};
      if (!f.reported || *f.reported != resolved) {
        f.reported = resolved;
        emit(f.browse, std::move(resolved));
      }
      continue;
    }
    if (now - f.last_question < kResolveRetry) continue;
    f.last_question = now;
    dns::Message q;
    if (!f.host) {
      q.questions.push_back({f.name, dns::kTypeSrv, dns::kClassIn, false});
      q.questions.push_back({f.name, dns::kTypeTxt, dns::kClassIn, false});
    } else {
      q.questions.push_back({*f.host, dns::kTypeA, dns::kClassIn, false});
      q.questions.push_back({*f.host, dns::kTypeAaaa, dns::kClassIn, false});
    }
    send(q, group_endpoint());
  }
}

void MdnsResponder::Impl::emit(std::size_t browse, BrowseEvent event) {
  if (browse >= browses.size()) return;
  if (browses[browse].events.try_send(std::move(event)) == runtime::TrySend::kFull) {
    mdns_log().debug("mDNS browse events are not taken; one was dropped");
  }
}

Result<runtime::Receiver<BrowseEvent>> MdnsResponder::browse(const std::string& service_type) {
  const auto type = dns::name_from_text(service_type);
  if (!valid_labels(type)) return fail("\"" + service_type + "\" is not a service type");
  auto [tx, rx] = runtime::bounded_queue<BrowseEvent>(kEventRoom);
  asio::post(impl_->io, [impl = impl_, type, tx = std::move(tx)]() mutable {
    impl->browses.push_back({type, std::move(tx), Clock::now(), std::chrono::seconds(1)});
    impl->tick();
  });
  return std::move(rx);
}

}  // namespace velkaro::daemon::network
