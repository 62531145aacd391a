#include <curl/curl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include <fmt/format.h>

#include "runtime/atomic_file.hpp"
#include "ui/updates/http_client.hpp"

namespace velkaro::ui::updates {

namespace {

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct ListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// What the body callback collects, with the cap it holds and the length
// the answer announced.
struct Transfer {
  CURL* easy = nullptr;
  std::string body;
  std::size_t max_body = 0;
  bool over_announced = false;
};

std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::size_t n = size * count;
  if (n > t.max_body - t.body.size()) return 0;  // libcurl ends with a write error
  curl_off_t announced = -1;
  curl_easy_getinfo(t.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced);
  if (announced >= 0) {
    const auto expected = static_cast<std::uint64_t>(announced);
    if (t.body.size() + n > expected) {
      t.over_announced = true;
      return 0;
    }
    // One allocation for the whole answer; the cap bounds it.
    if (t.body.empty()) t.body.reserve(static_cast<std::size_t>(expected));
  }
  t.body.append(data, n);
  return n;
}

// Adds the certificates of a PEM text to the store of each TLS context, on
// top of the system's.
CURLcode add_extra_ca(CURL*, void* ssl_ctx, void* user) {
  const auto& pem = *static_cast<const std::string*>(user);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  if (!bio) return CURLE_OUT_OF_MEMORY;
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  int added = 0;
  while (X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
    if (X509_STORE_add_cert(store, cert) == 1) ++added;
    X509_free(cert);
  }
  return added > 0 ? CURLE_OK : CURLE_SSL_CACERT_BADFILE;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(std::string extra_ca_pem) : extra_ca_pem_(std::move(extra_ca_pem)) {}

  Result<HttpResponse> get(const std::string& address, const HttpHeaders& headers,
                           const HttpLimits& limits) override {
    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    if (!easy) return fail("the HTTP client could not be set up");
    std::unique_ptr<curl_slist, ListDeleter> header_list;
    for (const auto& [name, value] : headers) {
      const std::string line = name + ": " + value;
      curl_slist* grown = curl_slist_append(header_list.get(), line.c_str());
      if (grown == nullptr) return fail("the HTTP client could not be set up");
      header_list.release();
      header_list.reset(grown);
    }
    Transfer transfer;
    transfer.easy = easy.get();
    transfer.max_body = limits.max_body;
    char error_text[CURL_ERROR_SIZE] = {};
    CURL* e = easy.get();
    bool set = curl_easy_setopt(e, CURLOPT_URL, address.c_str()) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_HTTPGET, 1L) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https") == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_MAXREDIRS, kMaxRedirects) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS,
                                static_cast<long>(limits.connect.count())) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.total.count())) ==
                   CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                                static_cast<curl_off_t>(limits.max_body)) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &collect_body) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_ERRORBUFFER, error_text) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_HTTPHEADER, header_list.get()) == CURLE_OK &&
               curl_easy_setopt(e, CURLOPT_BUFFERSIZE, kReadBuffer) == CURLE_OK;
    if (set && limits.stall.count() > 0) {
      // Less than one byte a second over the window: nothing arrived.
      set = curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stall_seconds(limits)) == CURLE_OK;
    }
    if (set && !extra_ca_pem_.empty()) {
      set = curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, &add_extra_ca) == CURLE_OK &&
            curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, &extra_ca_pem_) == CURLE_OK;
    }
    if (!set) return fail("the HTTP client could not be set up");

    const CURLcode code = curl_easy_perform(e);
    if (transfer.over_announced) {
      return fail("the answer is longer than the length it announced");
    }
    if (code != CURLE_OK) return fail(describe(code, error_text, limits));
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    return HttpResponse{status, std::move(transfer.body)};
  }

 private:
  static constexpr long kMaxRedirects = 5;
  static constexpr long kReadBuffer = 256 * 1024;

  static long stall_seconds(const HttpLimits& limits) {
    const auto ms = limits.stall.count();
    return ms <= 1000 ? 1L : static_cast<long>((ms + 999) / 1000);
  }

  static std::string describe(CURLcode code, const char* error_text, const HttpLimits& limits) {
    const std::string detail = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    switch (code) {
      case CURLE_UNSUPPORTED_PROTOCOL:
        return "only https addresses are fetched and only https redirects followed (" + detail +
               ")";
      case CURLE_TOO_MANY_REDIRECTS:
        return fmt::format("more than {} redirects", kMaxRedirects);
      case CURLE_FILESIZE_EXCEEDED:
      case CURLE_WRITE_ERROR:
        return fmt::format("the answer is larger than {} bytes", limits.max_body);
      case CURLE_OPERATION_TIMEDOUT:
        if (limits.stall.count() > 0 && detail.find("too slow") != std::string::npos) {
          return fmt::format("no data arrived for {} seconds", stall_seconds(limits));
        }
        return "no complete answer within the time limit (" + detail + ")";
      default:
        return detail;
    }
  }

  std::string extra_ca_pem_;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> platform_http_client(const std::filesystem::path& extra_ca) {
  static std::once_flag once;
  static CURLcode global = CURLE_OK;
  std::call_once(once, [] { global = curl_global_init(CURL_GLOBAL_DEFAULT); });
  if (global != CURLE_OK) {
    return fail(std::string("the HTTP client could not start: ") + curl_easy_strerror(global));
  }
  std::string pem;
  if (!extra_ca.empty()) {
    auto read = runtime::read_file(extra_ca);
    if (!read) {
      return std::unexpected(
          std::move(read.error()).context("Could not read the certificate " + extra_ca.string()));
    }
    pem = std::move(*read);
  }
  return std::make_unique<CurlHttpClient>(std::move(pem));
}

}  // namespace velkaro::ui::updates
