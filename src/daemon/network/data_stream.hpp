#pragma once

// The data phase of a data connection, and a peer link once its messages
// flow. Asio's TLS stream moves one TLS record (16 KiB) per socket call and
// per completion, which on a copy of many megabytes costs more in system
// calls and wake-ups than the encryption itself. Once a connection's
// handshake and its opening frames are done, DataStream takes the
// connection's TLS session over: the same OpenSSL session (TLS 1.3, the
// keys and the peer checked by the handshake), fed through a buffer pair of
// its own, so that one socket read brings several records and one socket
// write sends several. Its socket is put in non-blocking mode, so that an
// operation goes on reading or writing it for as long as that needs no
// wait, and only a wait costs a completion through the executor.
//
// A DataStream is a light handle: make one wherever a connection is read or
// written. The first one made for a stream takes it over; from then on
// every read and write of that stream goes through a DataStream, never
// through the TLS stream's own operations. The socket itself (closing it,
// shutting its sending side) stays the stream's. Operations run on the
// stream's strand; one read and one write may be under way at a time, as on
// any stream. Beside them, `write_now` may be called from any thread while
// no write is under way (a peer link's writer makes sure of that): every
// call into the session holds the session's own lock, so that it meets a
// read on the strand one call at a time.

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <mutex>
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
#include "daemon/network/write_now.hpp"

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
  // Held across every call into the session and its buffer pair. The
  // socket's own waits run without it: a wait reads into or sends from room
  // that the pair has set aside, which no other call touches.
  std::mutex mu;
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

  // Encrypts `bytes` as one record and sends what the socket takes of it
  // now, on the calling thread, without waiting. For small frames only:
  // unable unless the pair has room for the whole record. Never while a
  // write of this stream is under way.
  WriteNow write_now(std::span<const std::uint8_t> bytes, std::error_code& failure);

  // Sends what an earlier `write_now` left in the pair, waiting for the
  // socket as long as it takes.
  template <typename Token>
  auto async_flush(Token&& token) {
    return async_write_some(asio::const_buffer(), std::forward<Token>(token));
  }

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

  // What a step of an operation, taken under the session's lock, leaves to
  // do once the lock is let go: complete, or wait on the socket with the
  // room the pair set aside.
  struct Step {
    bool done = false;
    std::error_code ec;
    std::size_t n = 0;
    char* room = nullptr;
    std::size_t room_size = 0;

    static Step finish(std::error_code e, std::size_t count) { return {true, e, count}; }
    static Step wait(char* at, std::size_t size) { return {false, {}, 0, at, size}; }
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
      std::size_t arrived = 0;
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
        arrived = n;
      }
      Step step;
      {
        std::lock_guard lock(records->mu);
        step = decrypt(arrived);
      }
      if (step.done) return outcome.finish(self, stream, step.ec, step.n);
      stream.next_layer().async_read_some(asio::buffer(step.room, step.room_size), std::move(self));
    }

    // Under the lock: takes the `arrived` bytes that the socket read into
    // the pair, and decrypts into the buffer what the pair and the socket
    // hold now.
    Step decrypt(std::size_t arrived) {
      char* space = nullptr;
      if (arrived > 0) ::BIO_nwrite(records->outer, &space, static_cast<int>(arrived));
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
          if (got == 0) return Step::finish(socket_end(ec), 0);
          records->deferred = socket_end(ec);
          break;
        }
        if (got > 0) break;  // the end or the failure comes with the next read
        if (why == SSL_ERROR_ZERO_RETURN) return Step::finish(asio::error::eof, 0);
        return Step::finish(data_tls_error(ssl, r), 0);
      }
      if (got > 0) return Step::finish({}, got);
      const int room = ::BIO_nwrite0(records->outer, &space);
      if (room <= 0) return Step::finish(asio::error::no_buffer_space, 0);
      return Step::wait(space, static_cast<std::size_t>(room));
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
  // sends that, in as few socket writes as the pair's ring allows. With no
  // bytes of its own it only sends what waits in the pair.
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
      std::size_t sent = 0;
      if (!started) {
        started = true;
        pass_every_cancel(self);
      } else {
        outcome.waited = true;
        if (ec) return self.complete(ec, 0);
        sent = n;
      }
      Step step;
      {
        std::lock_guard lock(records->mu);
        step = send(sent);
      }
      if (step.done) return outcome.finish(self, stream, step.ec, step.n);
      asio::async_write(stream.next_layer(), asio::buffer(step.room, step.room_size),
                        std::move(self));
    }

    // Under the lock: lets go of the `sent` bytes that the socket took, then
    // sends and encrypts until the bytes are all taken or the socket makes
    // the operation wait.
    Step send(std::size_t sent) {
      char* out = nullptr;
      if (sent > 0) ::BIO_nread(records->outer, &out, static_cast<int>(sent));
      for (;;) {
        const int ready = ::BIO_nread0(records->outer, &out);
        if (ready > 0) {
          // What the socket takes now leaves without a trip through the
          // executor; only the rest is waited for.
          const auto failed = send_now(stream, records, out, static_cast<std::size_t>(ready));
          if (!failed) continue;
          if (failed != asio::error::would_block) return Step::finish(failed, 0);
          return Step::wait(out, static_cast<std::size_t>(ready));
        }
        // Batch after batch while the socket takes them; once it made the
        // operation wait, what was taken is its outcome.
        if (taken == from.size() || (taken > 0 && outcome.waited)) {
          return Step::finish({}, taken);
        }
        const auto before = taken;
        if (const auto failed = encrypt()) return Step::finish(failed, 0);
        // Nothing taken and nothing to send: the session takes no more.
        if (taken == before && ::BIO_ctrl_pending(records->outer) == 0) {
          return Step::finish(asio::error::no_buffer_space, 0);
        }
      }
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

  // Under the lock: sends what it can of the `size` bytes at `out` that
  // wait in the pair, without waiting: nothing when some left, would_block
  // when the socket took none, or the socket's failure.
  static std::error_code send_now(TlsStream& stream, DataRecords* records, char* out,
                                  std::size_t size) {
    auto& socket = stream.next_layer();
    if (!socket.non_blocking()) return asio::error::would_block;
    std::error_code ec;
    const std::size_t n = socket.write_some(asio::buffer(out, size), ec);
    if (ec) return ec;
    ::BIO_nread(records->outer, &out, static_cast<int>(n));
    return {};
  }

  TlsStream& stream_;
  DataRecords* records_;
};

// The frame readers' hook (frame_io.hpp): a data connection's bytes that
// are here already are taken without a trip through the executor.
inline std::size_t read_without_waiting(DataStream& stream, std::span<std::uint8_t> into) {
  return stream.read_now(into);
}

}  // namespace velkaro::daemon::network
