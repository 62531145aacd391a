#include "build_paths.hpp"

namespace velkaro::build_paths {

const std::string& binary_dir() {
  static const std::string path = VELKARO_BINARY_DIR;
  return path;
}

const std::string& source_dir() {
  static const std::string path = VELKARO_SOURCE_DIR;
  return path;
}

}  // namespace velkaro::build_paths
