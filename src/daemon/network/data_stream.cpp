#include "daemon/network/data_stream.hpp"

#include <algorithm>
#include <array>

namespace velkaro::daemon::network {
namespace {

// Room for a batch of records with their headers and tags, so that one
// batch never waits for the pair to empty.
constexpr std::size_t kWriteRoom = kDataWriteBatch + 4096;
// The largest write that `write_now` takes (one record), and what a TLS 1.3
// record adds to its bytes: header, content type and tag, with room to spare.
constexpr std::size_t kWriteNowLimit = 16 * 1024;
constexpr std::size_t kRecordOverhead = 64;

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
  auto* records = new DataRecords;
  records->outer = outer;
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
  if (records_) {
    std::lock_guard lock(records_->mu);
    if (::SSL_pending(ssl) > 0 || ::BIO_ctrl_pending(::SSL_get_rbio(ssl)) > 0) return true;
  } else if (::SSL_pending(ssl) > 0) {
    return true;
  }
  std::error_code ec;
  return stream_.next_layer().available(ec) > 0 && !ec;
}

std::size_t DataStream::read_now(std::span<std::uint8_t> into) {
  if (!records_ || records_->deferred || into.empty()) return 0;
  std::lock_guard lock(records_->mu);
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

WriteNow DataStream::write_now(std::span<const std::uint8_t> bytes, std::error_code& failure) {
  if (!records_ || bytes.empty() || bytes.size() > kWriteNowLimit) return WriteNow::kUnable;
  std::lock_guard lock(records_->mu);
  SSL* ssl = stream_.native_handle();
  // The record must go into the pair whole: a write that OpenSSL had to
  // keep half done could only be finished with these same bytes, which the
  // caller then no longer has.
  if (::BIO_ctrl_get_write_guarantee(::SSL_get_wbio(ssl)) < bytes.size() + kRecordOverhead ||
      !stream_.next_layer().non_blocking()) {
    return WriteNow::kUnable;
  }
  ::ERR_clear_error();
  const int r = ::SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
  if (r <= 0) {
    if (::SSL_get_error(ssl, r) == SSL_ERROR_WANT_WRITE) return WriteNow::kUnable;
    failure = data_tls_error(ssl, r);
    return WriteNow::kFailed;
  }
  for (;;) {
    char* out = nullptr;
    const int ready = ::BIO_nread0(records_->outer, &out);
    if (ready <= 0) return WriteNow::kWritten;
    const auto sent = send_now(stream_, records_, out, static_cast<std::size_t>(ready));
    if (!sent) continue;
    if (sent == asio::error::would_block) return WriteNow::kPartly;
    failure = sent;
    return WriteNow::kFailed;
  }
}

}  // namespace velkaro::daemon::network
