// The storage behind Value, and the builder every format reader fills it with.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "plist/value.h"

namespace tolvane::plist {

// No property list nests containers deeper than this, in any format.
inline constexpr std::size_t kMaxNesting = 512;

// Readers see inputs below kMaxInputSize (plist.h) only, and give at most twice as many bytes as
// they read, so every length and index inside a document fits in 32 bits.

// One object, in 12 bytes. Strings and data keep their bytes in Document::bytes, containers their
// members in Document::links (an array its elements; a dictionary key, value, key, value, ...).
struct Node {
  Kind kind;
  bool flag;           // Boolean: the value; Integer: set when negative
  std::uint32_t low;   // scalars: low half of the value; String, Data, containers: the count
  std::uint32_t high;  // scalars: high half of the value; others: the offset of their first member

  // Integer: the magnitude; Real, Date: the bits of the double; Uid: the value.
  static Node scalar(Kind kind, bool flag, std::uint64_t value) {
    return {kind, flag, static_cast<std::uint32_t>(value), static_cast<std::uint32_t>(value >> 32)};
  }
  // String and Data: `count` bytes; Array: elements; Dictionary: entries.
  static Node range(Kind kind, std::size_t count, std::size_t offset) {
    return {kind, false, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(offset)};
  }

  std::uint64_t value() const { return low | (std::uint64_t{high} << 32); }
  std::uint32_t count() const { return low; }
  std::uint32_t offset() const { return high; }
};

class Document {
 public:
  std::vector<Node> nodes;
  std::vector<std::uint32_t> links;
  std::string bytes;
};

enum class DuplicateKeys { kFirstWins, kLastWins };

// Appends objects to a new document; each add gives the new object's index. Members of a container
// are added before the container. An index may be used as a member any number of times: that is how
// a shared object stays one object.
class DocumentBuilder {
 public:
  DocumentBuilder();

  // Makes room for what a reader expects to add, so that large documents are not copied as they
  // grow. Only a hint: the builder grows past it as needed, and drops one it cannot have.
  void reserve(std::size_t nodes, std::size_t links, std::size_t bytes);

  std::uint32_t addNull();
  std::uint32_t addBoolean(bool value);
  std::uint32_t addInteger(Integer value);
  std::uint32_t addReal(double value);
  std::uint32_t addDate(double secondsSince2001);
  std::uint32_t addUid(std::uint64_t value);
  std::uint32_t addString(std::string_view utf8);
  std::uint32_t addData(std::string_view bytes);
  std::uint32_t addArray(std::span<const std::uint32_t> elements);
  // `keysAndValues` holds key, value, key, value, ...; of keys that are equal values, one entry stays
  // where the first of them stood, with the value that `rule` picks.
  std::uint32_t addDictionary(std::span<const std::uint32_t> keysAndValues, DuplicateKeys rule);

  // The object at `index` (of this builder), for readers that look back at what they added.
  const Node& node(std::uint32_t index) const { return document_->nodes[index]; }

  // Ends building; the builder is spent.
  Value finish(std::uint32_t root) &&;

 private:
  std::uint32_t add(Node node);
  std::uint32_t addBytes(Kind kind, std::string_view bytes);
  bool sameKey(std::uint32_t a, std::uint32_t b) const;
  std::uint64_t keyHash(std::uint32_t index) const;

  std::shared_ptr<Document> document_;
  std::vector<std::uint32_t> scratch_;  // reused by addDictionary
};

}  // namespace tolvane::plist
