#include "plist/plist.h"

#include <new>
#include <stdexcept>

#include "plist/document.h"
#include "plist/readers.h"

namespace tolvane::plist {
namespace {

// The order the formats are tried in: binary by its signature, then XML, then the text format.
std::optional<Value> parseAnyFormat(std::string_view bytes) {
  if (bytes.starts_with("bplist0")) {
    if (std::optional<Value> value = parseBinary(bytes)) return value;
  }
  if (std::optional<Value> value = parseXml(bytes)) return value;
  return parseText(bytes);
}

}  // namespace

std::optional<Value> parsePropertyList(std::string_view bytes, ParseFailure* failure) {
  std::optional<Value> value;
  ParseFailure why = ParseFailure::kNoPropertyList;
  if (!bytes.empty() && bytes.size() < kMaxInputSize) {
    // Memory that runs out in any reader ends the whole parse: trying the next format could only
    // give a wrong answer.
    try {
      value = parseAnyFormat(bytes);
    } catch (const std::bad_alloc&) {
      why = ParseFailure::kOutOfMemory;
    } catch (const std::length_error&) {
      // A document larger than its indices address: no property list this reader can hold.
    }
  }
  if (!value && failure != nullptr) *failure = why;
  return value;
}

}  // namespace tolvane::plist
