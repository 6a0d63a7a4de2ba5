#include "plist/plist.h"

#include "plist/document.h"
#include "plist/readers.h"

namespace tolvane::plist {

std::optional<Value> parsePropertyList(std::string_view bytes) {
  if (bytes.empty() || bytes.size() >= kMaxInputSize) return std::nullopt;
  // The order the formats are tried in: binary by its signature, then XML, then the text format.
  if (bytes.starts_with("bplist0")) {
    if (std::optional<Value> value = parseBinary(bytes)) return value;
  }
  if (std::optional<Value> value = parseXml(bytes)) return value;
  return parseText(bytes);
}

}  // namespace tolvane::plist
