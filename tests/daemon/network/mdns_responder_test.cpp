// The responder on the real multicast DNS port: two of them on one host,
// two on a network without a default route, and against an independent implementation (Debian's
// python3-zeroconf).

#include "daemon/network/mdns_responder.hpp"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/multicast.hpp>
#include <asio/ip/udp.hpp>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "async_test.hpp"
#include "command_run.hpp"
#include "daemon/network/deadline.hpp"
#include "daemon/network/dns_message.hpp"
#include "daemon/network/local_addresses.hpp"
#include "multicast_probe.hpp"
#include "private_network.hpp"

namespace velkaro::daemon::network {
namespace {

using udp = asio::ip::udp;
using namespace std::chrono_literals;

#define SKIP_WITHOUT_MULTICAST()                                                    \
  if (!velkaro::testing::multicast_loops_back())                                    \
  GTEST_SKIP() << "multicast sent on this host does not come back to it (no group " \
                  "membership or no multicast route), so mDNS cannot be tried here"

std::string unique(std::string_view stem) {
  return std::string(stem) + "-" + std::to_string(::getpid());
}

// Waits up to `limit` for an event that `match` accepts.
template <typename Match>
std::optional<BrowseEvent> wait_for(runtime::Receiver<BrowseEvent>& rx, Match match,
                                    std::chrono::milliseconds limit) {
  asio::io_context io;
  const auto until = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < until) {
    auto next = velkaro::testing::run_to_end(
        io, within(runtime::system_clock(), runtime::system_clock().now() + 200ms, rx.receive()),
        limit + 1s);
    if (next && *next && match(**next)) return **next;
  }
  return std::nullopt;
}

ServiceInfo info_for(std::string instance, std::uint16_t port) {
  auto info =
      build_service_info(std::string(kServiceType), std::move(instance),
                         unique("velkaro-test-host") + ".local.", usable_local_addresses(), port);
  EXPECT_TRUE(info) << info.error().text();
  return *info;
}

TEST(MdnsResponderTest, TwoRespondersOnOneHostFindEachOtherAndSeeTheGoodbye) {
  SKIP_WITHOUT_MULTICAST();
  auto announcer = MdnsResponder::create();
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(announcer) << announcer.error().text();
  ASSERT_TRUE(browser) << browser.error().text();
  auto events = (*browser)->browse(std::string(kServiceType));
  ASSERT_TRUE(events);
  const auto info = info_for(unique("two.responders"), 24900);
  auto fullname = (*announcer)->register_service(info);
  ASSERT_TRUE(fullname);
  EXPECT_EQ(*fullname, info.instance + "._velkaro._tcp.local.");

  auto found = wait_for(
      *events,
      [&](const BrowseEvent& e) {
        const auto* r = std::get_if<ServiceResolved>(&e);
        return r && r->fullname == *fullname;
      },
      5s);
  ASSERT_TRUE(found) << "the browser did not resolve the announced service";
  const auto& resolved = std::get<ServiceResolved>(*found);
  EXPECT_EQ(resolved.port, 24900);
  EXPECT_EQ(resolved.addresses, info.addresses);

  ASSERT_TRUE((*announcer)->unregister_service(*fullname));
  auto gone = wait_for(
      *events,
      [&](const BrowseEvent& e) {
        const auto* r = std::get_if<ServiceRemoved>(&e);
        return r && r->fullname == *fullname;
      },
      5s);
  EXPECT_TRUE(gone) << "the goodbye was not seen";
}

TEST(MdnsResponderTest, ARespondersQuestionsAreAnsweredForAServiceAnnouncedEarlier) {
  SKIP_WITHOUT_MULTICAST();
  auto announcer = MdnsResponder::create();
  ASSERT_TRUE(announcer);
  const auto info = info_for(unique("answered.later"), 24901);
  auto fullname = (*announcer)->register_service(info);
  ASSERT_TRUE(fullname);
  // Past both announcements: only an answer to its question can tell the
  // late browser.
  std::this_thread::sleep_for(1500ms);
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(browser);
  auto events = (*browser)->browse(std::string(kServiceType));
  ASSERT_TRUE(events);
  auto found = wait_for(
      *events,
      [&](const BrowseEvent& e) {
        const auto* r = std::get_if<ServiceResolved>(&e);
        return r && r->fullname == *fullname && r->port == 24901;
      },
      5s);
  EXPECT_TRUE(found);
}

// A network without a default route, so without a route for the mDNS
// group: two machines cabled to each other, or a LAN without a gateway.
// Run in a child process, since the network namespace is the process's:
// 0 when the responders found each other, 77 where no namespace or veth
// pair can be made here, another code for the step that failed.
int find_each_other_without_a_multicast_route() {
  if (!velkaro::testing::enter_private_network()) return 77;
  if (std::system("ip link add vk-a type veth peer name vk-b 2>/dev/null") != 0) return 77;
  if (std::system("ip addr add 10.213.9.1/24 dev vk-a && ip addr add 10.213.9.2/24 dev vk-b && "
                  "ip link set vk-a up && ip link set vk-b up") != 0) {
    return 2;
  }
  auto announcer = MdnsResponder::create();
  auto browser = MdnsResponder::create();
  if (!announcer || !browser) return 3;
  auto events = (*browser)->browse(std::string(kServiceType));
  if (!events) return 4;
  auto info = build_service_info(std::string(kServiceType), "no.route", "no-route-host.local.",
                                 usable_local_addresses(), 24900);
  if (!info) return 5;
  auto fullname = (*announcer)->register_service(*info);
  if (!fullname) return 6;
  auto found = wait_for(
      *events,
      [&](const BrowseEvent& e) {
        const auto* r = std::get_if<ServiceResolved>(&e);
        return r && r->fullname == *fullname && r->port == 24900;
      },
      5s);
  return found ? 0 : 7;
}

TEST(MdnsResponderTest, TwoRespondersFindEachOtherOnANetworkWithoutADefaultRoute) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) ::_exit(find_each_other_without_a_multicast_route());
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no network namespace or veth pair here";
  // 3: a responder could not be made (no join); 7: nothing was found (no
  // packet went out).
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// Debian's interpreter, where Debian's python3-zeroconf is installed (a
// python3 earlier on the PATH may be another one).
const char* python() {
  return ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3" : "python3";
}

TEST(MdnsResponderTest, AQuestionFromAnotherPortGetsAUnicastAnswerWithItsIdAndQuestion) {
  SKIP_WITHOUT_MULTICAST();
  auto announcer = MdnsResponder::create();
  ASSERT_TRUE(announcer);
  const auto info = info_for(unique("asked.directly"), 24902);
  auto fullname = (*announcer)->register_service(info);
  ASSERT_TRUE(fullname);
  std::this_thread::sleep_for(100ms);

  asio::io_context io;
  // Asked through the group, as a simple resolver does: a unicast question
  // to the port would reach only one of the sockets that share it.
  udp::socket asker(io, {asio::ip::address_v4::any(), 0});
  dns::Message query;
  query.id = 0x4242;
  // The instance is one label although it holds a dot.
  dns::Name asked{info.instance, "_velkaro", "_tcp", "local"};
  query.questions.push_back({asked, dns::kTypeSrv, dns::kClassIn, false});
  auto bytes = dns::encode_message(query);
  ASSERT_TRUE(bytes);
  asker.send_to(asio::buffer(*bytes), {asio::ip::make_address_v4("224.0.0.251"), 5353});
  std::array<std::uint8_t, 9000> buf{};
  udp::endpoint from;
  std::size_t got = 0;
  asker.async_receive_from(asio::buffer(buf), from,
                           [&](std::error_code ec, std::size_t n) { got = ec ? 0 : n; });
  io.run_for(2s);
  ASSERT_GT(got, 0u) << "no answer came back";
  auto reply = dns::parse_message(std::span<const std::uint8_t>(buf.data(), got));
  ASSERT_TRUE(reply) << reply.error().text();
  EXPECT_EQ(reply->id, 0x4242);
  EXPECT_EQ(reply->questions, query.questions);
  ASSERT_FALSE(reply->answers.empty());
  EXPECT_EQ(reply->answers[0].type, dns::kTypeSrv);
  EXPECT_EQ(reply->answers[0].port, 24902);
  EXPECT_FALSE(reply->answers[0].cache_flush);
}

TEST(MdnsResponderTest, AFloodOfMadeUpServicesIsKeptWithinBounds) {
  SKIP_WITHOUT_MULTICAST();
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(browser);
  auto events = (*browser)->browse(std::string(kServiceType));
  ASSERT_TRUE(events);
  asio::io_context io;
  udp::socket flooder(io, {asio::ip::address_v4::any(), 0});
  const std::string stem = unique("flood");
  const dns::Name type{"_velkaro", "_tcp", "local"};
  for (int packet = 0; packet < 15; ++packet) {
    dns::Message m;
    m.flags = dns::kFlagResponse | dns::kFlagAuthoritative;
    for (int i = 0; i < 40; ++i) {
      const std::string n = stem + "-" + std::to_string(packet * 40 + i);
      dns::Name full{n, "_velkaro", "_tcp", "local"};
      dns::Name host{n, "local"};
      dns::Record ptr;
      ptr.name = type;
      ptr.type = dns::kTypePtr;
      ptr.ttl = 4500;
      ptr.target = full;
      dns::Record srv;
      srv.name = full;
      srv.type = dns::kTypeSrv;
      srv.ttl = 120;
      srv.port = 1;
      srv.target = host;
      dns::Record a;
      a.name = host;
      a.type = dns::kTypeA;
      a.ttl = 120;
      a.address = asio::ip::make_address("192.0.2.99");
      m.answers.push_back(ptr);
      m.answers.push_back(srv);
      m.answers.push_back(a);
    }
    auto bytes = dns::encode_message(m);
    ASSERT_TRUE(bytes);
    ASSERT_LT(bytes->size(), 9000u);
    flooder.send_to(asio::buffer(*bytes), {asio::ip::make_address_v4("224.0.0.251"), 5353});
    std::this_thread::sleep_for(5ms);
  }
  std::size_t resolved = 0;
  wait_for(
      *events,
      [&](const BrowseEvent& e) {
        const auto* r = std::get_if<ServiceResolved>(&e);
        if (r && r->fullname.starts_with(stem)) ++resolved;
        return false;
      },
      1500ms);
  // All up to the bound are reported (a few places may be taken by services
  // of tests running beside this one), none beyond it.
  EXPECT_GE(resolved, 500u);
  EXPECT_LE(resolved, 512u);
}

bool have_zeroconf() {
  return std::system((std::string(python()) + " -c 'import zeroconf' 2>/dev/null").c_str()) == 0;
}

// Runs a Python script and gives what it printed.
std::string run_python(const std::string& script) {
  const std::string path = "/tmp/velkaro-mdns-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::hash<std::string>{}(script)) + ".py";
  if (FILE* f = std::fopen(path.c_str(), "w")) {
    std::fputs(script.c_str(), f);
    std::fclose(f);
  }
  std::string out = velkaro::testing::run_command(std::string(python()) + " " + path).output;
  std::remove(path.c_str());
  return out;
}

TEST(MdnsInteropTest, APythonZeroconfBrowserSeesOurAnnouncement) {
  SKIP_WITHOUT_MULTICAST();
  if (!have_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  auto announcer = MdnsResponder::create();
  ASSERT_TRUE(announcer);
  const auto info = info_for(unique("seen.by-python"), 24900);
  auto fullname = (*announcer)->register_service(info);
  ASSERT_TRUE(fullname);
  const std::string script = R"(
import socket, time
from zeroconf import Zeroconf, ServiceBrowser
zc = Zeroconf()
wanted = ")" + *fullname + R"("
done = []
class L:
    def add_service(self, zc, t, name):
        if name != wanted: return
        info = zc.get_service_info(t, name, timeout=3000)
        if info:
            print("NAME", name)
            print("PORT", info.port)
            print("SERVER", info.server)
            for a in info.parsed_addresses(): print("ADDRESS", a)
            done.append(1)
    def update_service(self, zc, t, name): pass
    def remove_service(self, zc, t, name): pass
b = ServiceBrowser(zc, "_velkaro._tcp.local.", L())
end = time.time() + 8
while not done and time.time() < end: time.sleep(0.1)
zc.close()
)";
  const std::string out = run_python(script);
  EXPECT_NE(out.find("NAME " + *fullname), std::string::npos) << out;
  EXPECT_NE(out.find("PORT 24900"), std::string::npos) << out;
  EXPECT_NE(out.find("SERVER " + info.host), std::string::npos) << out;
  for (const auto& a : info.addresses) {
    EXPECT_NE(out.find("ADDRESS " + a.to_string()), std::string::npos) << out;
  }
}

TEST(MdnsInteropTest, OurBrowserSeesAServiceRegisteredWithPythonZeroconf) {
  SKIP_WITHOUT_MULTICAST();
  if (!have_zeroconf()) GTEST_SKIP() << "python3-zeroconf is not installed";
  auto browser = MdnsResponder::create();
  ASSERT_TRUE(browser);
  auto events = (*browser)->browse(std::string(kServiceType));
  ASSERT_TRUE(events);
  const std::string instance = unique("from-python");
  const std::string fullname = instance + "._velkaro._tcp.local.";
  const std::string script = R"(
import socket, time
from zeroconf import Zeroconf, ServiceInfo
zc = Zeroconf()
info = ServiceInfo("_velkaro._tcp.local.", ")" +
                             fullname + R"(",
                   addresses=[socket.inet_aton("192.0.2.77")], port=24999,
                   server=")" +
                             unique("pyhost") + R"(.local.")
zc.register_service(info)
time.sleep(6)
zc.unregister_service(info)
zc.close()
)";
  auto python = std::async(std::launch::async, [&] { return run_python(script); });
  // Python's pace decides, however slowly a busy machine runs it: the
  // service is there from its registration until its goodbye, and the
  // script ends right after the goodbye. What it sent last may still be on
  // its way then.
  auto seen_while_python_runs = [&](auto match) {
    std::optional<BrowseEvent> seen;
    while (!seen && python.wait_for(0s) != std::future_status::ready) {
      seen = wait_for(*events, match, 1s);
    }
    if (!seen) seen = wait_for(*events, match, 5s);
    return seen;
  };
  auto found = seen_while_python_runs([&](const BrowseEvent& e) {
    const auto* r = std::get_if<ServiceResolved>(&e);
    return r && r->fullname == fullname;
  });
  ASSERT_TRUE(found) << "no event for the Python service; Python said: " << python.get();
  const auto& resolved = std::get<ServiceResolved>(*found);
  EXPECT_EQ(resolved.port, 24999);
  EXPECT_EQ(resolved.addresses,
            (std::vector<asio::ip::address>{asio::ip::make_address("192.0.2.77")}));
  auto gone = seen_while_python_runs([&](const BrowseEvent& e) {
    const auto* r = std::get_if<ServiceRemoved>(&e);
    return r && r->fullname == fullname;
  });
  EXPECT_TRUE(gone) << "the Python service's goodbye was not seen";
  python.get();
}

}  // namespace
}  // namespace velkaro::daemon::network
