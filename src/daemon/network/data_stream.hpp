#pragma once

// The data phase of a data connection. Asio's TLS stream moves one TLS
// record (16 KiB) per socket call and per completion, which on a copy of
// many megabytes costs more in system calls and wake-ups than the
// encryption itself. Once a data connection's handshake and its opening
// frame are done, DataStream takes the connection's TLS session over: the
// same OpenSSL session (TLS 1.3, the keys and the peer checked by the
// handshake), fed through a buffer pair of its own, so that one socket read
// brings several records and one socket write sends several. Its socket
// is put in non-blocking mode, so that an operation goes on reading or
// writing it for as long as that needs no wait, and only a wait costs a
// completion through the executor.
//
// A DataStream is a light handle: make one wherever a data connection is
// read or written. The first one made for a stream takes it over; from then
// on every read and write of that stream goes through a DataStream, never
// through the TLS stream's own operations. The socket itself (closing it,
// shutting its sending side) stays the stream's. Operations run on the
// stream's strand; one read and one write may be under way at a time, as on
// any stream.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <system_error>
#include <utility>

#include <asio/buffer.hpp>
#include <asio/cancellation_type.hpp>
#include <asio/compose.hpp>
#include <asio/error.hpp>
#include <asio/ssl/error.hpp>
#include <asio/write.hpp>

#include "daemon/network/connection.hpp"

namespace velkaro::daemon::network {

// Bytes of received records a socket read may bring at once, and bytes of
// records one socket write may send.
inline constexpr std::size_t kDataReadAhead = 131'072;
inline constexpr std::size_t kDataWriteBatch = 131'072;

// What a taken-over session keeps beside its OpenSSL session, which owns
// it: the outer end of the buffer pair whose inner end the session reads
// records from and writes records to.
struct DataRecords {
  BIO* outer = nullptr;
  // How a read without waiting ended (the end or a failure), kept for the
  // next read, which gives it as its own.
  std::error_code deferred;
};

// The records of `stream`, taken over on first use; nothing when the
// session cannot be taken over (records of its own still waiting to leave,
// which does not happen after a completed operation), and the stream's own
// operations go on serving it.
DataRecords* data_records_of(TlsStream& stream);

// The error a failed OpenSSL call of a taken-over session gives, as Asio's
// stream would give it.
std::error_code data_tls_error(SSL* ssl, int result);

class DataStream {
 public:
  using executor_type = TlsStream::executor_type;

  explicit DataStream(TlsStream& stream) : stream_(stream), records_(data_records_of(stream)) {
    // Its reads take what the socket holds without waiting for it; the
    // socket's own asynchronous operations work as before.
    if (records_ && !stream_.next_layer().non_blocking()) {
      std::error_code ignored;
      stream_.next_layer().non_blocking(true, ignored);
    }
  }

  executor_type get_executor() { return stream_.get_executor(); }
  TlsStream& tls() { return stream_; }

  // Whether bytes can be read without waiting for the peer: decrypted ones,
  // received records, or bytes in the socket.
  bool arrived();

  // Reads into `into`, now, what can be had without waiting: bytes
  // decrypted already and those of records already received, but nothing
  // from the socket. 0 when none are there; an end or a failure met on the
  // way is left for the next read. Saves the hand-over through the
  // executor that even a read of bytes already here costs.
  std::size_t read_now(std::span<std::uint8_t> into);

  // As a stream's read_some: at least one byte, as many as the records
  // already here and those the socket holds give, into the first non-empty
  // buffer. The socket is read again without waiting while it has bytes,
  // so that a read pays one completion however many socket reads it took.
  template <typename Buffers, typename Token>
  auto async_read_some(const Buffers& buffers, Token&& token) {
    if (!records_) return stream_.async_read_some(buffers, std::forward<Token>(token));
    return asio::async_compose<Token, void(std::error_code, std::size_t)>(
        ReadOp{stream_, records_,
               first_of(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers))},
        token, stream_);
  }

  // As a stream's write_some: bytes of the first non-empty buffer
  // encrypted a kDataWriteBatch at a time, batch after batch while the
  // socket takes them without waiting; once a send has to wait, the batch
  // it sends is the last one.
  template <typename Buffers, typename Token>
  auto async_write_some(const Buffers& buffers, Token&& token) {
    if (!records_) return stream_.async_write_some(buffers, std::forward<Token>(token));
    const auto first =
        first_of(asio::buffer_sequence_begin(buffers), asio::buffer_sequence_end(buffers));
    return asio::async_compose<Token, void(std::error_code, std::size_t)>(
        WriteOp{stream_, records_, asio::const_buffer(first.data(), first.size())}, token, stream_);
  }

 private:
  template <typename It>
  static asio::mutable_buffer first_of(It begin, It end) {
    for (; begin != end; ++begin) {
      const auto b = *begin;
      if (b.size() > 0) return asio::mutable_buffer(const_cast<void*>(b.data()), b.size());
    }
    return {};
  }

  static void pass_every_cancel(auto& self) {
    self.reset_cancellation_state([](asio::cancellation_type t) { return t; });
  }

  // An operation's outcome. One known before anything was awaited is
  // handed on after an empty read of the socket, which completes at once
  // but never inside the call that started the operation.
  struct Outcome {
    bool waited = false;
    bool known = false;
    std::error_code ec;
    std::size_t n = 0;

    template <typename Self>
    void finish(Self& self, TlsStream& stream, std::error_code e, std::size_t count) {
      if (waited) return self.complete(e, count);
      waited = known = true;
      ec = e;
      n = count;
      stream.next_layer().async_read_some(asio::mutable_buffer(), std::move(self));
    }
  };

  // Decrypts what the pair holds into the buffer; reads the socket into the
  // pair while nothing has come yet.
  struct ReadOp {
    ReadOp(TlsStream& s, DataRecords* r, asio::mutable_buffer b) : stream(s), records(r), into(b) {}

    TlsStream& stream;
    DataRecords* records;
    asio::mutable_buffer into;
    std::size_t got = 0;
    bool started = false;
    Outcome outcome;

    template <typename Self>
    void operator()(Self& self, std::error_code ec = {}, std::size_t n = 0) {
      if (outcome.known) return self.complete(outcome.ec, outcome.n);
      if (!started) {
        started = true;
        pass_every_cancel(self);
        if (into.size() == 0) return outcome.finish(self, stream, {}, 0);
        if (records->deferred) {
          return outcome.finish(self, stream, std::exchange(records->deferred, {}), 0);
        }
      } else {
        outcome.waited = true;
        if (ec) return self.complete(socket_end(ec), 0);
        char* space = nullptr;
        ::BIO_nwrite(records->outer, &space, static_cast<int>(n));
      }
      SSL* ssl = stream.native_handle();
      while (got < into.size()) {
        ::ERR_clear_error();
        const auto want = static_cast<int>(std::min<std::size_t>(into.size() - got, 1 << 30));
        const int r = ::SSL_read(ssl, static_cast<char*>(into.data()) + got, want);
        if (r > 0) {
          got += static_cast<std::size_t>(r);
          continue;
        }
        const int why = ::SSL_get_error(ssl, r);
        if (why == SSL_ERROR_WANT_READ) {
          // Records the socket holds already are taken here rather than
          // after a trip through the executor.
          const auto ec = take_waiting_records();
          if (!ec) continue;
          if (ec == asio::error::would_block) break;
          if (got == 0) return outcome.finish(self, stream, socket_end(ec), 0);
          records->deferred = socket_end(ec);
          break;
        }
        if (got > 0) break;  // the end or the failure comes with the next read
        if (why == SSL_ERROR_ZERO_RETURN) return outcome.finish(self, stream, asio::error::eof, 0);
        return outcome.finish(self, stream, data_tls_error(ssl, r), 0);
      }
      if (got > 0) return outcome.finish(self, stream, {}, got);
      char* space = nullptr;
      const int room = ::BIO_nwrite0(records->outer, &space);
      if (room <= 0) return outcome.finish(self, stream, asio::error::no_buffer_space, 0);
      stream.next_layer().async_read_some(asio::buffer(space, static_cast<std::size_t>(room)),
                                          std::move(self));
    }

    // Reads what the socket holds into the pair without waiting: nothing
    // when some came, would_block when none was there (or the pair is
    // full), or how the socket ended.
    std::error_code take_waiting_records() {
      auto& socket = stream.next_layer();
      char* space = nullptr;
      const int room = ::BIO_nwrite0(records->outer, &space);
      if (room <= 0 || !socket.non_blocking()) return asio::error::would_block;
      std::error_code ec;
      const std::size_t n =
          socket.read_some(asio::buffer(space, static_cast<std::size_t>(room)), ec);
      if (ec) return ec;
      ::BIO_nwrite(records->outer, &space, static_cast<int>(n));
      return {};
    }

    // The socket ended or failed while a record was awaited.
    std::error_code socket_end(const std::error_code& ec) const {
      if (ec != asio::error::eof) return ec;
      // Ended without the peer's closing alert.
      return asio::ssl::error::stream_truncated;
    }
  };

  // Sends what the pair holds to leave, encrypts up to a batch into it, and
  // sends that, in as few socket writes as the pair's ring allows.
  struct WriteOp {
    WriteOp(TlsStream& s, DataRecords* r, asio::const_buffer b) : stream(s), records(r), from(b) {}

    TlsStream& stream;
    DataRecords* records;
    asio::const_buffer from;
    std::size_t taken = 0;
    bool started = false;
    Outcome outcome;

    template <typename Self>
    void operator()(Self& self, std::error_code ec = {}, std::size_t n = 0) {
      if (outcome.known) return self.complete(outcome.ec, outcome.n);
      if (!started) {
        started = true;
        pass_every_cancel(self);
        if (from.size() == 0) return outcome.finish(self, stream, {}, 0);
      } else {
        outcome.waited = true;
        if (ec) return self.complete(ec, 0);
        char* sent = nullptr;
        ::BIO_nread(records->outer, &sent, static_cast<int>(n));
      }
      for (;;) {
        char* out = nullptr;
        const int ready = ::BIO_nread0(records->outer, &out);
        if (ready > 0) {
          // What the socket takes now leaves without a trip through the
          // executor; only the rest is waited for.
          const auto sent = send_now(out, static_cast<std::size_t>(ready));
          if (!sent) continue;
          if (sent != asio::error::would_block) return outcome.finish(self, stream, sent, 0);
          return asio::async_write(stream.next_layer(),
                                   asio::buffer(out, static_cast<std::size_t>(ready)),
                                   std::move(self));
        }
        // Batch after batch while the socket takes them; once it made the
        // operation wait, what was taken is its outcome.
        if (taken == from.size() || (taken > 0 && outcome.waited)) {
          return outcome.finish(self, stream, {}, taken);
        }
        const auto before = taken;
        if (const auto failed = encrypt()) return outcome.finish(self, stream, failed, 0);
        // Nothing taken and nothing to send: the session takes no more.
        if (taken == before && ::BIO_ctrl_pending(records->outer) == 0) {
          return outcome.finish(self, stream, asio::error::no_buffer_space, 0);
        }
      }
    }

    // Sends what it can of the `size` bytes at `out` that wait in the pair
    // without waiting: nothing when some left, would_block when the socket
    // took none, or the socket's failure.
    std::error_code send_now(char* out, std::size_t size) {
      auto& socket = stream.next_layer();
      if (!socket.non_blocking()) return asio::error::would_block;
      std::error_code ec;
      const std::size_t n = socket.write_some(asio::buffer(out, size), ec);
      if (ec) return ec;
      ::BIO_nread(records->outer, &out, static_cast<int>(n));
      return {};
    }

    std::error_code encrypt() {
      SSL* ssl = stream.native_handle();
      const auto batch = std::min(from.size(), taken + kDataWriteBatch);
      while (taken < batch) {
        ::ERR_clear_error();
        const int r = ::SSL_write(ssl, static_cast<const char*>(from.data()) + taken,
                                  static_cast<int>(batch - taken));
        if (r > 0) {
          taken += static_cast<std::size_t>(r);
          continue;
        }
        if (::SSL_get_error(ssl, r) == SSL_ERROR_WANT_WRITE) break;
        return data_tls_error(ssl, r);
      }
      return {};
    }
  };

  TlsStream& stream_;
  DataRecords* records_;
};

// The frame readers' hook (frame_io.hpp): a data connection's bytes that
// are here already are taken without a trip through the executor.
inline std::size_t read_without_waiting(DataStream& stream, std::span<std::uint8_t> into) {
  return stream.read_now(into);
}

}  // namespace velkaro::daemon::network
