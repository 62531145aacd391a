#include "daemon/transfer/received_file.hpp"

#include <utility>

namespace velkaro::daemon::transfer {

ReceivedFile::ReceivedFile(ReceivedFile&& other) noexcept
    : handle_(other.handle_), open_(std::exchange(other.open_, false)) {}

ReceivedFile& ReceivedFile::operator=(ReceivedFile&& other) noexcept {
  if (this != &other) {
    close();
    handle_ = other.handle_;
    open_ = std::exchange(other.open_, false);
  }
  return *this;
}

ReceivedFile::~ReceivedFile() { close(); }

}  // namespace velkaro::daemon::transfer
