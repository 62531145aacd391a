// Downloading and proving a 256 MiB installer from a loopback HTTPS server,
// beside the floor it is measured against: libcurl writing into a buffer
// allocated beforehand, then one BLAKE2b-512 pass over it. Both run against
// the same server in the same run; the target is at most 1.5 times the floor.

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>

#include "ui/updates/http_client.hpp"
#include "ui/updates/installer_download.hpp"
#include "ui/updates/installer_signature.hpp"
#include "ui/updates/minisign.hpp"

extern char** environ;

namespace {

using namespace velkaro::ui::updates;

constexpr std::size_t kInstallerSize = std::size_t{256} << 20;

std::string base64(std::string_view bytes) {
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(bytes.data()),
                                static_cast<int>(bytes.size()));
  out.resize(static_cast<std::size_t>(n));
  return out;
}

// A throwaway Ed25519 key that signs in minisign's pre-hashed form.
class Signer {
 public:
  Signer() {
    EVP_PKEY* raw = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &raw) != 1) {
      throw std::runtime_error("no Ed25519 key");
    }
    key_.reset(raw);
    RAND_bytes(id_.data(), static_cast<int>(id_.size()));
  }
  MinisignPublicKey public_key() const {
    MinisignPublicKey k;
    std::copy(id_.begin(), id_.end(), k.key_id.begin());
    std::size_t size = k.key.size();
    EVP_PKEY_get_raw_public_key(key_.get(), k.key.data(), &size);
    return k;
  }
  std::string signature_base64(std::string_view data, std::string_view comment) const {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
    const std::string sig = sign(std::string_view(reinterpret_cast<const char*>(digest), n));
    std::string line = "ED";
    line.append(reinterpret_cast<const char*>(id_.data()), id_.size());
    line += sig;
    const std::string global = sign(sig + std::string(comment));
    return base64("untrusted comment: bench\n" + base64(line) +
                  "\ntrusted comment: " + std::string(comment) + "\n" + base64(global) + "\n");
  }

 private:
  std::string sign(std::string_view message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    std::string sig(64, '\0');
    std::size_t size = sig.size();
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get());
    EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(sig.data()), &size,
                   reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return sig;
  }
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key_{nullptr, EVP_PKEY_free};
  std::array<unsigned char, 8> id_{};
};

// The server, its certificate and a signed installer, made once.
struct Fixture {
  Fixture() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "velkaro-bench-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder = pattern;
    cert = folder / "cert.pem";
    const std::string made =
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
        "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 -keyout " +
        (folder / "key.pem").string() + " -out " + cert.string() + " >/dev/null 2>&1";
    if (std::system(made.c_str()) != 0) throw std::runtime_error("openssl failed");
    std::string installer(kInstallerSize, '\0');
    for (std::size_t i = 0; i < installer.size(); ++i) {
      installer[i] = static_cast<char>((i * 2654435761u) >> 13);
    }
    std::ofstream(folder / "installer", std::ios::binary) << installer;
    signature = signer.signature_base64(installer, "timestamp:1\tversion:1.2.0");
    std::ofstream(folder / "routes.json")
        << R"({"/installer":{"body_file":")" << (folder / "installer").string() << "\"}}";
    start_server();
  }
  ~Fixture() {
    ::close(keep_alive);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  }

  void start_server() {
    int out[2];
    int in[2];
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(in, O_CLOEXEC) != 0) {
      throw std::runtime_error("no pipe");
    }
    keep_alive = in[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    const std::string key = (folder / "key.pem").string(),
                      routes = (folder / "routes.json").string(),
                      log = (folder / "requests.log").string(), c = cert.string();
    const char* argv[] = {"python3", VELKARO_FEED_SERVER, "--cert",   c.c_str(),
                          "--key",   key.c_str(),         "--routes", routes.c_str(),
                          "--log",   log.c_str(),         nullptr};
    const int spawned =
        posix_spawnp(&pid, "python3", &actions, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(in[0]);
    if (spawned != 0) throw std::runtime_error("python3 did not start");
    std::string port;
    char ch = 0;
    while (::read(out[0], &ch, 1) == 1 && ch != '\n') port += ch;
    ::close(out[0]);
    if (port.empty()) throw std::runtime_error("the server did not start");
    address = "https://127.0.0.1:" + port + "/installer";
  }

  std::filesystem::path folder;
  std::filesystem::path cert;
  Signer signer;
  std::string signature;
  std::string address;
  pid_t pid = -1;
  int keep_alive = -1;
};

Fixture& fixture() {
  static Fixture f;
  return f;
}

struct Buffer {
  char* data;
  std::size_t size;
  std::size_t used;
};

std::size_t into_buffer(char* data, std::size_t size, std::size_t count, void* user) {
  auto& b = *static_cast<Buffer*>(user);
  const std::size_t n = size * count;
  if (n > b.size - b.used) return 0;
  std::memcpy(b.data + b.used, data, n);
  b.used += n;
  return n;
}

// The floor: libcurl into a buffer of the right size, then one hash pass.
void BM_CurlIntoBufferAndHash(benchmark::State& state) {
  auto& f = fixture();
  std::unique_ptr<char[]> storage(new char[kInstallerSize]);
  for (auto _ : state) {
    Buffer buffer{storage.get(), kInstallerSize, 0};
    CURL* e = curl_easy_init();
    curl_easy_setopt(e, CURLOPT_URL, f.address.c_str());
    curl_easy_setopt(e, CURLOPT_CAINFO, f.cert.c_str());
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &into_buffer);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &buffer);
    const CURLcode code = curl_easy_perform(e);
    curl_easy_cleanup(e);
    if (code != CURLE_OK || buffer.used != kInstallerSize) {
      state.SkipWithError("the floor's download failed");
      return;
    }
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(buffer.data, buffer.used, digest, &n, EVP_blake2b512(), nullptr);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerSize));
}

// The install's own download and proof.
void BM_DownloadAndVerifyInstaller(benchmark::State& state) {
  auto& f = fixture();
  auto http = platform_http_client(f.cert);
  if (!http) {
    state.SkipWithError("no HTTP client");
    return;
  }
  const auto key = f.signer.public_key();
  for (auto _ : state) {
    auto bytes = download_installer(**http, f.address, "0.9.6");
    if (!bytes) {
      state.SkipWithError(bytes.error().text().c_str());
      return;
    }
    auto verified = verify_installer(*bytes, f.signature, "1.2.0", key);
    if (!verified) {
      state.SkipWithError(verified.error().text().c_str());
      return;
    }
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kInstallerSize));
}

BENCHMARK(BM_CurlIntoBufferAndHash)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);
BENCHMARK(BM_DownloadAndVerifyInstaller)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(5);

}  // namespace
