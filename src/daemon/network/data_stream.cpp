#include "daemon/network/data_stream.hpp"

#include <algorithm>
#include <array>

namespace velkaro::daemon::network {
namespace {

// Room for a batch of records with their headers and tags, so that one
// batch never waits for the pair to empty.
constexpr std::size_t kWriteRoom = kDataWriteBatch + 4096;

void free_records(void*, void* ptr, CRYPTO_EX_DATA*, int, long, void*) {
  auto* records = static_cast<DataRecords*>(ptr);
  if (!records) return;
  ::BIO_free(records->outer);
  delete records;
}

int records_index() {
  static const int index = ::SSL_get_ex_new_index(0, nullptr, nullptr, nullptr, free_records);
  return index;
}

// Moves the session onto a buffer pair of its own. The pair Asio gave it
// may still hold received bytes that the session has not read (Asio hands
// it no more than a record's worth at a time, so they fit): they go into
// the new pair first. Records the session wrote and Asio has not sent
// would be lost, so a session with any is left as it is.
DataRecords* take_over(SSL* ssl) {
  BIO* old = ::SSL_get_rbio(ssl);
  if (!old || old != ::SSL_get_wbio(ssl) || ::BIO_ctrl_wpending(old) != 0) return nullptr;
  BIO* inner = nullptr;
  BIO* outer = nullptr;
  if (::BIO_new_bio_pair(&inner, kWriteRoom, &outer, kDataReadAhead) != 1) return nullptr;
  const auto waiting = ::BIO_ctrl_pending(old);
  if (waiting > 0) {
    std::array<char, 4096> chunk{};
    for (std::size_t left = waiting; left > 0;) {
      const int got = ::BIO_read(old, chunk.data(), static_cast<int>(std::min(left, chunk.size())));
      if (got <= 0 || ::BIO_write(outer, chunk.data(), got) != got) {
        ::BIO_free(inner);
        ::BIO_free(outer);
        return nullptr;
      }
      left -= static_cast<std::size_t>(got);
    }
  }
  auto* records = new DataRecords{outer, {}};
  if (::SSL_set_ex_data(ssl, records_index(), records) != 1) {
    ::BIO_free(inner);
    free_records(nullptr, records, nullptr, 0, 0, nullptr);
    return nullptr;
  }
  // The session now owns the inner end, and the old pair's inner end goes.
  ::SSL_set_bio(ssl, inner, inner);
  return records;
}

}  // namespace

DataRecords* data_records_of(TlsStream& stream) {
  SSL* ssl = stream.native_handle();
  if (auto* records = static_cast<DataRecords*>(::SSL_get_ex_data(ssl, records_index()))) {
    return records;
  }
  return take_over(ssl);
}

std::error_code data_tls_error(SSL* ssl, int result) {
  const int why = ::SSL_get_error(ssl, result);
  const unsigned long code = ::ERR_get_error();
  if (code != 0) return {static_cast<int>(code), asio::error::get_ssl_category()};
  if (why == SSL_ERROR_ZERO_RETURN) return asio::error::eof;
  return asio::ssl::error::unspecified_system_error;
}

bool DataStream::arrived() {
  SSL* ssl = stream_.native_handle();
  if (::SSL_pending(ssl) > 0) return true;
  if (records_ && ::BIO_ctrl_pending(::SSL_get_rbio(ssl)) > 0) return true;
  std::error_code ec;
  return stream_.next_layer().available(ec) > 0 && !ec;
}

std::size_t DataStream::read_now(std::span<std::uint8_t> into) {
  if (!records_ || records_->deferred || into.empty()) return 0;
  SSL* ssl = stream_.native_handle();
  std::size_t got = 0;
  while (got < into.size()) {
    if (::SSL_pending(ssl) <= 0 && ::BIO_ctrl_pending(::SSL_get_rbio(ssl)) == 0) break;
    ::ERR_clear_error();
    const auto want = static_cast<int>(std::min<std::size_t>(into.size() - got, 1 << 30));
    const int r = ::SSL_read(ssl, reinterpret_cast<char*>(into.data()) + got, want);
    if (r > 0) {
      got += static_cast<std::size_t>(r);
      continue;
    }
    const int why = ::SSL_get_error(ssl, r);
    if (why == SSL_ERROR_WANT_READ) break;
    records_->deferred =
        why == SSL_ERROR_ZERO_RETURN ? std::error_code(asio::error::eof) : data_tls_error(ssl, r);
    break;
  }
  return got;
}

}  // namespace velkaro::daemon::network
