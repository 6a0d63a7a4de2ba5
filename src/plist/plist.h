// Reads a property list in any of its three formats: binary, XML and the old-style text format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "plist/value.h"

namespace tolvane::plist {

// Inputs of this many bytes or more hold no property list.
inline constexpr std::size_t kMaxInputSize = std::size_t{1} << 31;

// Why a parse gave nothing.
enum class ParseFailure : std::uint8_t {
  kNoPropertyList,  // the bytes hold none
  kOutOfMemory,     // memory ran out before the answer was known
};

// The top-level object of the property list in `bytes`, or nothing when they hold none or memory
// ran out on the way; `failure`, when given, learns which of the two it was. Never throws.
std::optional<Value> parsePropertyList(std::string_view bytes, ParseFailure* failure = nullptr);

}  // namespace tolvane::plist
