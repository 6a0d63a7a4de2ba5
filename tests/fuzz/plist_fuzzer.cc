// libFuzzer entry point: any bytes go through parsePropertyList; whatever comes back is walked
// through every accessor and checked against the promises of value.h.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "plist/describe.h"
#include "plist/document.h"
#include "plist/plist.h"

namespace {

using tolvane::plist::Kind;
using tolvane::plist::Value;

void require(bool holds) {
  if (!holds) std::abort();
}

bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80   ? 1
                         : lead < 0xc2 ? 0
                         : lead < 0xe0 ? 2
                         : lead < 0xf0 ? 3
                         : lead < 0xf5 ? 4
                                       : 0;
    if (length == 0 || text.size() - i < length) return false;
    std::uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (std::size_t k = 1; k < length; ++k) {
      auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      code = code << 6 | (next & 0x3f);
    }
    bool shortest = length < 3 || code >= (length == 3 ? 0x800u : 0x10000u);
    if (!shortest || (code >= 0xd800 && code <= 0xdfff) || code > 0x10ffff) return false;
    i += length;
  }
  return true;
}

// Exactly the getter of the value's own kind answers, and only containers have members.
void checkScalar(const Value& value) {
  Kind kind = value.kind();
  require(value.asBoolean().has_value() == (kind == Kind::kBoolean));
  require(value.asInteger().has_value() == (kind == Kind::kInteger));
  require(value.asReal().has_value() == (kind == Kind::kReal));
  require(value.asDate().has_value() == (kind == Kind::kDate));
  require(value.asUid().has_value() == (kind == Kind::kUid));
  require(value.asData().has_value() == (kind == Kind::kData));
  std::optional<std::string_view> text = value.asString();
  require(text.has_value() == (kind == Kind::kString));
  if (text) require(isUtf8(*text));
  if (std::optional<tolvane::plist::Integer> integer = value.asInteger()) {
    require(!integer->negative || (integer->magnitude != 0 && integer->magnitude <= 1ull << 63));
  }
  if (kind != Kind::kArray && kind != Kind::kDictionary) require(value.size() == 0);
}

// Walks the value as a tree; shared objects are walked once per reference, so the walk stops
// after `budget` values: a small binary input may stand for an enormous tree.
bool walk(const Value& root, std::size_t budget) {
  std::vector<std::pair<Value, std::size_t>> stack;  // value, how many containers deep
  stack.emplace_back(root, 1);
  while (!stack.empty()) {
    if (budget-- == 0) return false;
    auto [value, depth] = std::move(stack.back());
    stack.pop_back();
    checkScalar(value);
    if (value.kind() == Kind::kArray) {
      require(depth <= tolvane::plist::kMaxNesting);
      for (std::size_t i = 0; i < value.size(); ++i)
        stack.emplace_back(value.element(i), depth + 1);
    } else if (value.kind() == Kind::kDictionary) {
      require(depth <= tolvane::plist::kMaxNesting);
      for (std::size_t i = 0; i < value.size(); ++i) {
        stack.emplace_back(value.key(i), depth + 1);
        stack.emplace_back(value.value(i), depth + 1);
      }
      // Keys are unique, so looking up the last key finds the last entry. One lookup per
      // dictionary keeps the walk linear.
      if (value.size() > 0) {
        Value key = value.key(value.size() - 1);
        if (std::optional<std::string_view> name = key.asString()) {
          std::optional<Value> found = value.find(*name);
          require(found.has_value() && found->kind() == value.value(value.size() - 1).kind());
        }
      }
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  std::optional<Value> value = tolvane::plist::parsePropertyList(bytes);
  if (value && walk(*value, 16 * size + 1024)) {
    require(!tolvane::plist::describe(*value).empty());
  }
  return 0;
}
