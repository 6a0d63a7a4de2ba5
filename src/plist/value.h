// A parsed property-list value: a cheap handle onto one object of an immutable document.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

namespace tolvane::plist {

class Document;

enum class Kind : std::uint8_t {
  kNull,  // binary format only
  kBoolean,
  kInteger,
  kReal,
  kDate,
  kData,
  kString,
  kUid,  // binary format, or an XML dictionary holding only "CF$UID"
  kArray,
  kDictionary,
};

// Any integer a property list can hold, -2^63 to 2^64-1, as a sign and a magnitude.
struct Integer {
  bool negative = false;  // set only when magnitude is non-zero
  std::uint64_t magnitude = 0;

  friend bool operator==(const Integer&, const Integer&) = default;
};

// Copying a Value shares the document it belongs to; nothing is ever copied out of it. Values of one
// parse all belong to one document, which lives as long as any of them.
class Value {
 public:
  Kind kind() const;

  // Each gives nothing when the value is of another kind.
  std::optional<bool> asBoolean() const;
  std::optional<Integer> asInteger() const;
  std::optional<double> asReal() const;
  std::optional<double> asDate() const;  // seconds since 2001-01-01T00:00:00Z
  std::optional<std::uint64_t> asUid() const;
  std::optional<std::string_view> asString() const;  // UTF-8
  std::optional<std::string_view> asData() const;

  // Containers. size() is 0 for any other kind; the index must be below size().
  std::size_t size() const;
  Value element(std::size_t index) const;  // array
  Value key(std::size_t index) const;      // dictionary
  Value value(std::size_t index) const;    // dictionary

  // The value under the string key `key` of a dictionary, or nothing.
  std::optional<Value> find(std::string_view key) const;

 private:
  friend class DocumentBuilder;
  Value(std::shared_ptr<const Document> document, std::uint32_t index)
      : document_(std::move(document)), index_(index) {}

  std::shared_ptr<const Document> document_;
  std::uint32_t index_;
};

}  // namespace tolvane::plist
