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

// One object. Strings and data keep their bytes in Document::bytes, containers their members in
// Document::links (an array its elements; a dictionary key, value, key, value, ...).
struct Node {
  Kind kind;
  bool flag;              // Boolean: the value; Integer: set when negative
  std::uint32_t count;    // String, Data: bytes; Array: elements; Dictionary: entries
  std::uint64_t payload;  // Integer: magnitude; Real, Date: bits of the double; Uid: the value;
                          // String, Data: offset in bytes; Array, Dictionary: offset in links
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
