#pragma once

// What this process serves while it owns the CLIPBOARD selection: the bytes
// of each target, and the values the put was given, from which our own
// reads answer without asking the X server.

#include <X11/Xlib.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/decoded_image.hpp"

namespace velkaro::core::platform::x11 {

struct ServedTarget {
  Atom target = 0;
  Atom type = 0;  // the property type of the answer
  std::shared_ptr<const std::vector<unsigned char>> bytes;
};

struct OwnedContent {
  std::optional<std::vector<std::filesystem::path>> files;
  std::optional<std::string> text;
  std::optional<std::string> html;
  std::optional<DecodedImage> image;
  std::vector<ServedTarget> targets;
};

}  // namespace velkaro::core::platform::x11
