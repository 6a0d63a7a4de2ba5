#include "plist/readers.h"

namespace tolvane::plist {

// Placeholder until the reader lands.
std::optional<Value> parseBinary(std::string_view) { return std::nullopt; }

}  // namespace tolvane::plist
