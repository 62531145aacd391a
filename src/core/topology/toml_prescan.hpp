#pragma once
// A look over a TOML document before the TOML library reads it: the text on
// which that library would stop the program instead of failing is refused
// here with the error the library has for it.

#include <optional>
#include <string>
#include <string_view>

namespace velkaro::core {

// The error for the first text of `doc` that the TOML library cannot be
// given; none when the whole document is safe to hand it.
std::optional<std::string> unsafe_for_the_reader(std::string_view doc);

}  // namespace velkaro::core
