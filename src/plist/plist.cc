#include "plist/plist.h"

#include "plist/readers.h"

namespace tolvane::plist {
namespace {

// Whether the input can only be XML: the text format reads "<" as the start of hexadecimal data,
// which none of these starts can be.
bool onlyXmlCanRead(std::string_view bytes) {
  if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
  std::size_t start = bytes.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  bytes.remove_prefix(start);
  return bytes.starts_with("<?") || bytes.starts_with("<!") || bytes.starts_with("<plist");
}

// `owner`, when given, holds `bytes` and may be released once only the XML reader can use them.
std::optional<Value> parse(std::string_view bytes, std::string* owner) {
  if (bytes.empty() || bytes.size() >= kMaxInputSize) return std::nullopt;
  // The order the formats are tried in: binary by its signature, then XML, then the text format.
  if (bytes.starts_with("bplist0")) {
    if (std::optional<Value> value = parseBinary(bytes)) return value;
  }
  if (owner != nullptr && onlyXmlCanRead(bytes)) return parseXmlReleasing(std::move(*owner));
  if (std::optional<Value> value = parseXml(bytes)) return value;
  return parseText(bytes);
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view bytes) { return parse(bytes, nullptr); }

std::optional<Value> parseOwnedPropertyList(std::string bytes) { return parse(bytes, &bytes); }

}  // namespace tolvane::plist
