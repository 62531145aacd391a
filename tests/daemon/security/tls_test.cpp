#include <openssl/ssl.h>

#include <gtest/gtest.h>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/ssl.hpp>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>

#include "daemon/security/identity.hpp"
#include "temp_dir.hpp"

namespace velkaro::daemon::security {
namespace {

using velkaro::testing::TempDir;
using tcp = asio::ip::tcp;

struct HandshakeOutcome {
  bool server_ok = false;
  bool client_ok = false;
  std::string fingerprint_seen_by_server;
  std::string fingerprint_seen_by_client;
  std::string encryption;
};

// One TLS handshake over a real loopback connection.
HandshakeOutcome handshake(asio::ssl::context& server_ctx, asio::ssl::context& client_ctx) {
  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  asio::ssl::stream<tcp::socket> server(io, server_ctx);
  asio::ssl::stream<tcp::socket> client(io, client_ctx);
  HandshakeOutcome out;
  acceptor.async_accept(server.next_layer(), [&](std::error_code ec) {
    if (ec) return;
    server.async_handshake(asio::ssl::stream_base::server, [&](std::error_code hec) {
      out.server_ok = !hec;
      if (out.server_ok) {
        auto fp = peer_fingerprint(server.native_handle());
        if (fp) out.fingerprint_seen_by_server = *fp;
        out.encryption = describe_encryption(server.native_handle());
      }
      server.next_layer().close();
    });
  });
  client.next_layer().async_connect(acceptor.local_endpoint(), [&](std::error_code ec) {
    if (ec) return;
    SSL_set_tlsext_host_name(client.native_handle(), "velkaro");
    client.async_handshake(asio::ssl::stream_base::client, [&](std::error_code hec) {
      out.client_ok = !hec;
      if (out.client_ok) {
        auto fp = peer_fingerprint(client.native_handle());
        if (fp) out.fingerprint_seen_by_client = *fp;
      }
    });
  });
  io.run_for(std::chrono::seconds(10));
  return out;
}

std::shared_ptr<const LocalIdentity> fresh_identity(const std::string& name) {
  auto files = make_identity_files(name);
  EXPECT_TRUE(files);
  auto identity = identity_from_der(files->certificate, files->key);
  EXPECT_TRUE(identity) << identity.error().chain_text();
  return *identity;
}

TEST(IdentityTlsTest, TwoIdentitiesConnectWithTls13AndSeeEachOthersFingerprint) {
  auto server = fresh_identity("server");
  auto client = fresh_identity("client");
  auto out = handshake(*server->server_tls, *client->client_tls);
  ASSERT_TRUE(out.server_ok);
  ASSERT_TRUE(out.client_ok);
  EXPECT_EQ(out.fingerprint_seen_by_server, client->fingerprint);
  EXPECT_EQ(out.fingerprint_seen_by_client, server->fingerprint);
  EXPECT_EQ(out.encryption, "TLS 1.3, AES-256-GCM");
}

// Client contexts made outside the identity code, as another program would.
struct ForeignClientCase {
  std::string name;
  std::function<void(asio::ssl::context&, const std::filesystem::path&)> configure;
  bool accepted;
};
class ForeignClientTest : public ::testing::TestWithParam<ForeignClientCase> {};

void accept_any_server(asio::ssl::context& ctx) {
  ctx.set_verify_mode(asio::ssl::verify_peer);
  ctx.set_verify_callback([](bool, asio::ssl::verify_context&) { return true; });
}

void use_self_made_p256(asio::ssl::context& ctx, const std::filesystem::path& dir) {
  const auto key = (dir / "k.pem").string();
  const auto crt = (dir / "c.pem").string();
  const std::string cmd =
      "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj /CN=elsewhere "
      "-days 2 -keyout " +
      key + " -out " + crt + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ctx.use_certificate_file(crt, asio::ssl::context::pem);
  ctx.use_private_key_file(key, asio::ssl::context::pem);
}

TEST_P(ForeignClientTest, ServerAcceptsOnlyTls13ClientsThatProveAKey) {
  TempDir dir;
  auto server = fresh_identity("server");
  asio::ssl::context client(asio::ssl::context::tls_client);
  GetParam().configure(client, dir.path());
  auto out = handshake(*server->server_tls, client);
  EXPECT_EQ(out.server_ok, GetParam().accepted);
  if (GetParam().accepted) {
    EXPECT_EQ(out.fingerprint_seen_by_server.size(), 64u);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Clients, ForeignClientTest,
    ::testing::Values(
        ForeignClientCase{"SelfMadeP256Certificate",
                          [](asio::ssl::context& ctx, const std::filesystem::path& dir) {
                            accept_any_server(ctx);
                            use_self_made_p256(ctx, dir);
                          },
                          true},
        ForeignClientCase{
            "NoCertificate",
            [](asio::ssl::context& ctx, const std::filesystem::path&) { accept_any_server(ctx); },
            false},
        ForeignClientCase{"Tls12Only",
                          [](asio::ssl::context& ctx, const std::filesystem::path& dir) {
                            accept_any_server(ctx);
                            use_self_made_p256(ctx, dir);
                            SSL_CTX_set_max_proto_version(ctx.native_handle(), TLS1_2_VERSION);
                          },
                          false}),
    [](const auto& info) { return info.param.name; });

TEST(IdentityTlsTest, ClientRefusesATls12OnlyServer) {
  TempDir dir;
  auto client = fresh_identity("client");
  asio::ssl::context server(asio::ssl::context::tls_server);
  use_self_made_p256(server, dir.path());
  SSL_CTX_set_max_proto_version(server.native_handle(), TLS1_2_VERSION);
  auto out = handshake(server, *client->client_tls);
  EXPECT_FALSE(out.client_ok);
}

}  // namespace
}  // namespace velkaro::daemon::security
