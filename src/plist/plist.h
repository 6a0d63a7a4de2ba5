// Reads a property list in any of its three formats: binary, XML and the old-style text format.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "plist/value.h"

namespace tolvane::plist {

// Inputs of this many bytes or more hold no property list.
inline constexpr std::size_t kMaxInputSize = std::size_t{1} << 31;

// The top-level object of the property list in `bytes`, or nothing when they hold none. Never throws.
std::optional<Value> parsePropertyList(std::string_view bytes);

}  // namespace tolvane::plist
