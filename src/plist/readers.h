// The format readers behind parsePropertyList. Each reads the whole input in its own format only.
#pragma once

#include <optional>
#include <string_view>

#include "plist/value.h"

namespace tolvane::plist {

std::optional<Value> parseBinary(std::string_view bytes);  // "bplist00"
std::optional<Value> parseXml(std::string_view bytes);
std::optional<Value> parseText(std::string_view bytes);  // old-style, and the strings-file form

}  // namespace tolvane::plist
