// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "ipc/client/listener_owner.hpp"

namespace velkaro::ipc::client {

namespace {

struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    if (h) CloseHandle(h);
  }
};

// The TokenUser of a process token, or empty.
std::vector<unsigned char> token_user(HANDLE token) {
  DWORD size = 0;
  GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<unsigned char> buffer(size);
  if (!GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) return {};
  return buffer;
}

std::vector<unsigned char> own_user() {
  Handle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token.h)) return {};
  return token_user(token.h);
}

bool same_user_as(DWORD pid, const std::vector<unsigned char>& self) {
  if (self.empty()) return false;
  Handle process{OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid)};
  if (!process.h) return false;  // typically a process of another user
  Handle token;
  if (!OpenProcessToken(process.h, TOKEN_QUERY, &token.h)) return false;
  auto user = token_user(token.h);
  if (user.empty()) return false;
  const auto* a = reinterpret_cast<const TOKEN_USER*>(self.data());
  const auto* b = reinterpret_cast<const TOKEN_USER*>(user.data());
  return EqualSid(a->User.Sid, b->User.Sid) != FALSE;
}

// The listening table of one family, or an empty buffer.
std::vector<unsigned char> listener_table(ULONG family) {
  std::vector<unsigned char> buffer;
  DWORD size = 0;
  for (int attempt = 0; attempt < 4; ++attempt) {
    const DWORD rc = GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE,
                                         family, TCP_TABLE_OWNER_PID_LISTENER, 0);
    if (rc == NO_ERROR) return buffer;
    if (rc != ERROR_INSUFFICIENT_BUFFER) return {};
    buffer.resize(size);
  }
  return {};
}

std::uint16_t port_of(DWORD network_port) {
  return ntohs(static_cast<u_short>(network_port & 0xFFFF));
}

// Under Wine every socket is made by the Wine server, so the table names
// no owning process (0 for every row) and the check above could never
// pass. The owners that matter there are Unix users: the listener's uid in
// the Unix system's lists, read through the drive that Wine maps to the
// Unix root, must be this process's. Without that drive nothing is ours.
bool under_wine() {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

std::string read_unix_file(const wchar_t* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The effective uid of this process's Unix side, from its "Uid:" line.
std::optional<std::uint64_t> unix_euid() {
  std::istringstream status(read_unix_file(L"Z:\\proc\\self\\status"));
  std::string line;
  while (std::getline(status, line)) {
    if (!line.starts_with("Uid:")) continue;
    std::istringstream fields(line.substr(4));
    std::uint64_t real = 0;
    std::uint64_t effective = 0;
    if (fields >> real >> effective) return effective;
    return std::nullopt;
  }
  return std::nullopt;
}

Result<void> check_listener_owner_under_wine(const asio::ip::tcp::endpoint& peer) {
  const auto self = unix_euid();
  if (!self) return fail(refused_connection_text());
  auto rows = parse_proc_net_listeners(read_unix_file(L"Z:\\proc\\thread-self\\net\\tcp"), false);
  auto rows6 = parse_proc_net_listeners(read_unix_file(L"Z:\\proc\\thread-self\\net\\tcp6"), true);
  rows.insert(rows.end(), rows6.begin(), rows6.end());
  if (!listener_is_ours(rows, peer, [&](std::uint64_t uid) { return uid == *self; })) {
    return fail(refused_connection_text());
  }
  return {};
}

}  // namespace

Result<void> check_listener_owner(const asio::ip::tcp::endpoint& peer) {
  if (under_wine()) return check_listener_owner_under_wine(peer);
  std::vector<ListenerRow> rows;
  if (auto table = listener_table(AF_INET); !table.empty()) {
    const auto* t = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const auto& r = t->table[i];
      asio::ip::address_v4::bytes_type bytes{};
      std::memcpy(bytes.data(), &r.dwLocalAddr, 4);  // already in network order
      rows.push_back({asio::ip::address_v4(bytes), port_of(r.dwLocalPort), r.dwOwningPid});
    }
  }
  if (auto table = listener_table(AF_INET6); !table.empty()) {
    const auto* t = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table.data());
    for (DWORD i = 0; i < t->dwNumEntries; ++i) {
      const auto& r = t->table[i];
      asio::ip::address_v6::bytes_type bytes{};
      std::memcpy(bytes.data(), r.ucLocalAddr, 16);
      rows.push_back({asio::ip::address_v6(bytes), port_of(r.dwLocalPort), r.dwOwningPid});
    }
  }
  const auto self = own_user();
  if (!listener_is_ours(rows, peer, [&](std::uint64_t pid) {
        return same_user_as(static_cast<DWORD>(pid), self);
      })) {
    return fail(refused_connection_text());
  }
  return {};
}

}  // namespace velkaro::ipc::client
