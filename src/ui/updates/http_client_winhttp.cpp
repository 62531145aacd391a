#include <windows.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cwctype>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "runtime/utf16.hpp"
#include "ui/updates/http_client.hpp"

// The HTTPS client of the Windows build, on WinHTTP. WinHTTP follows no
// redirect by itself here: each one is checked (https only, at most five)
// before it is followed. The certificates are those of the system's root
// store; WinHTTP checks the chain and the host name.

namespace velkaro::ui::updates {

namespace {

constexpr int kMaxRedirects = 5;
constexpr std::string_view kOnlyHttps =
    "only https addresses are fetched and only https redirects followed";

struct HandleCloser {
  void operator()(HINTERNET h) const { WinHttpCloseHandle(h); }
};
using Handle = std::unique_ptr<void, HandleCloser>;

std::string describe(DWORD code) {
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT:
      return "no answer within the time limit, or no data for too long";
    case ERROR_WINHTTP_SECURE_FAILURE:
    case ERROR_WINHTTP_SECURE_INVALID_CA:
    case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
    case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
      return fmt::format("the server's certificate was refused (WinHTTP error {})", code);
    case ERROR_WINHTTP_NAME_NOT_RESOLVED:
      return "the server's name could not be resolved";
    case ERROR_WINHTTP_CANNOT_CONNECT:
      return "could not connect to the server";
    case ERROR_WINHTTP_CONNECTION_ERROR:
      return "the connection to the server was reset";
    case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
    case ERROR_WINHTTP_INVALID_URL:
      return "the address is not a valid https address";
    default:
      return fmt::format("WinHTTP error {}", code);
  }
}

Result<void> last_error() { return fail(describe(GetLastError())); }

DWORD millis(std::chrono::steady_clock::duration d) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
  return ms <= 1 ? 1 : static_cast<DWORD>(ms);
}

// The parts of an https address.
struct Target {
  std::wstring host;
  INTERNET_PORT port = 0;
  std::wstring path;  // path and query
};

Result<Target> crack(const std::wstring& address) {
  constexpr std::wstring_view kHttps = L"https://";
  const bool https = address.size() >= kHttps.size() &&
                     std::equal(kHttps.begin(), kHttps.end(), address.begin(),
                                [](wchar_t a, wchar_t b) { return a == towlower(b); });
  if (!https) return fail(std::string(kOnlyHttps));
  URL_COMPONENTS parts{};
  parts.dwStructSize = sizeof parts;
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!WinHttpCrackUrl(address.c_str(), 0, 0, &parts)) {
    return fail("the address is not a valid https address");
  }
  if (parts.nScheme != INTERNET_SCHEME_HTTPS) return fail(std::string(kOnlyHttps));
  Target t;
  t.host.assign(parts.lpszHostName, parts.dwHostNameLength);
  t.port = parts.nPort;
  t.path.assign(parts.lpszUrlPath, parts.dwUrlPathLength);
  t.path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is not sent.
  if (const auto hash = t.path.find(L'#'); hash != std::wstring::npos) t.path.resize(hash);
  if (t.path.empty()) t.path = L"/";
  return t;
}

// A redirect's Location against the address it came from: an absolute
// address, or an absolute path on the same server.
std::wstring resolve(const std::wstring& location, const Target& from) {
  if (location.starts_with(L"/") && !location.starts_with(L"//")) {
    return L"https://" + from.host + L":" + std::to_wstring(from.port) + location;
  }
  if (location.starts_with(L"//")) return L"https:" + location;
  return location;
}

class WinHttpClient final : public HttpClient {
 public:
  explicit WinHttpClient(Handle session) : session_(std::move(session)) {}

  Result<HttpResponse> get(const std::string& address, const HttpHeaders& headers,
                           const HttpLimits& limits) override {
    // A zero total sets no deadline at all.
    const auto deadline = limits.total.count() > 0 ? std::chrono::steady_clock::now() + limits.total
                                                   : std::chrono::steady_clock::time_point::max();
    std::wstring extra;
    for (const auto& [name, value] : headers)
      extra += runtime::to_wide(name + ": " + value + "\r\n");
    std::wstring current = runtime::to_wide(address);
    for (int redirects = 0;; ++redirects) {
      auto target = crack(current);
      if (!target) return std::unexpected(std::move(target.error()));
      auto answer = fetch(*target, extra, limits, deadline);
      if (!answer) return std::unexpected(std::move(answer.error()));
      if (answer->location.empty()) return std::move(answer->response);
      if (redirects == kMaxRedirects)
        return fail(fmt::format("more than {} redirects", kMaxRedirects));
      current = resolve(answer->location, *target);
    }
  }

 private:
  struct Fetched {
    HttpResponse response;
    std::wstring location;  // set for a redirect that is to be followed
  };

  Result<Fetched> fetch(const Target& target, const std::wstring& extra, const HttpLimits& limits,
                        std::chrono::steady_clock::time_point deadline) {
    const bool unlimited = deadline == std::chrono::steady_clock::time_point::max();
    const auto left = [&] {
      return unlimited ? std::chrono::steady_clock::duration::max()
                       : deadline - std::chrono::steady_clock::now();
    };
    if (left() <= std::chrono::steady_clock::duration::zero()) {
      return fail("no complete answer within the time limit");
    }
    Handle connection(WinHttpConnect(session_.get(), target.host.c_str(), target.port, 0));
    if (!connection) return std::unexpected(last_error().error());
    Handle request(WinHttpOpenRequest(connection.get(), L"GET", target.path.c_str(), nullptr,
                                      WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      WINHTTP_FLAG_SECURE));
    if (!request) return std::unexpected(last_error().error());
    DWORD no_redirects = WINHTTP_DISABLE_REDIRECTS;
    // Each send and read waits at most what is left of the whole, and no
    // longer than the stall window; 0 tells WinHTTP to wait without end.
    DWORD wait = unlimited ? 0 : millis(left());
    if (limits.stall.count() > 0) {
      wait = wait == 0 ? millis(limits.stall) : std::min(wait, millis(limits.stall));
    }
    const DWORD connect =
        wait == 0 ? millis(limits.connect) : std::min(wait, millis(limits.connect));
    if (!WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &no_redirects,
                          sizeof no_redirects) ||
        !WinHttpSetTimeouts(request.get(), static_cast<int>(connect), static_cast<int>(connect),
                            static_cast<int>(wait), static_cast<int>(wait))) {
      return std::unexpected(last_error().error());
    }
    if (!WinHttpSendRequest(request.get(),
                            extra.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : extra.c_str(),
                            static_cast<DWORD>(-1L), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) ||
        !WinHttpReceiveResponse(request.get(), nullptr)) {
      return std::unexpected(last_error().error());
    }
    DWORD status = 0;
    DWORD size = sizeof status;
    if (!WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &size,
                             WINHTTP_NO_HEADER_INDEX)) {
      return std::unexpected(last_error().error());
    }
    Fetched out;
    out.response.status = static_cast<long>(status);
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
      wchar_t location[2048];
      DWORD bytes = sizeof location;
      if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX,
                              location, &bytes, WINHTTP_NO_HEADER_INDEX)) {
        out.location.assign(location, bytes / sizeof(wchar_t));
        return out;
      }
    }
    // A Content-Length above the cap is refused before the body is read.
    wchar_t length[32];
    DWORD length_bytes = sizeof length;
    std::optional<std::uint64_t> announced;
    if (WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH,
                            WINHTTP_HEADER_NAME_BY_INDEX, length, &length_bytes,
                            WINHTTP_NO_HEADER_INDEX)) {
      announced = std::wcstoull(length, nullptr, 10);
      if (*announced > limits.max_body) {
        return fail(fmt::format("the answer is larger than {} bytes", limits.max_body));
      }
      out.response.body.reserve(static_cast<std::size_t>(*announced));
    }
    for (;;) {
      if (left() <= std::chrono::steady_clock::duration::zero()) {
        return fail("no complete answer within the time limit");
      }
      DWORD available = 0;
      if (!WinHttpQueryDataAvailable(request.get(), &available)) {
        return std::unexpected(last_error().error());
      }
      if (available == 0) break;
      if (available > limits.max_body - out.response.body.size()) {
        return fail(fmt::format("the answer is larger than {} bytes", limits.max_body));
      }
      const auto at = out.response.body.size();
      out.response.body.resize(at + available);
      DWORD read = 0;
      if (!WinHttpReadData(request.get(), out.response.body.data() + at, available, &read)) {
        return std::unexpected(last_error().error());
      }
      out.response.body.resize(at + read);
      if (announced && out.response.body.size() > *announced) {
        return fail("the answer is longer than the length it announced");
      }
    }
    if (announced && out.response.body.size() < *announced) {
      return fail("the answer ended before the length it announced");
    }
    return out;
  }

  Handle session_;
};

}  // namespace

Result<std::unique_ptr<HttpClient>> platform_http_client(const std::filesystem::path& extra_ca) {
  if (!extra_ca.empty()) {
    // WinHTTP trusts the system's root store only; a test adds its
    // certificate there instead.
    return fail("an extra certificate cannot be given to the Windows HTTPS client; add " +
                extra_ca.string() + " to the system's root certificates");
  }
  Handle session(WinHttpOpen(L"velkaro-updater", WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                             WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return std::unexpected(last_error().error());
  return std::make_unique<WinHttpClient>(std::move(session));
}

}  // namespace velkaro::ui::updates
