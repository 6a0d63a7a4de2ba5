// The storage behind Value, and the builder every format reader fills it with.
#pragma once

#include <compare>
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

// Lengths, offsets and indices inside a document are 32-bit. The builder holds each of its arrays
// (nodes, links, bytes) to a limit below 2^32 and throws std::length_error, as a vector does past
// its max_size, rather than let any of them wrap; parsePropertyList reads that as no property list.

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
  // The most nodes, links or bytes a document holds. Two indices stay free above it for readers
  // that mark objects they have not finished (and one more for the builder's own use).
  static constexpr std::size_t kMaxEntries = UINT32_MAX - 3;

  // `limit` below kMaxEntries is for tests, which cannot build 4 GiB documents.
  explicit DocumentBuilder(std::size_t limit = kMaxEntries);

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
  // `keysAndValues` holds key, value, key, value, ...; of keys that are equal values, one entry
  // stays where the first of them stood, with the value that `rule` picks.
  std::uint32_t addDictionary(std::span<const std::uint32_t> keysAndValues, DuplicateKeys rule);

  // The same containers built in place, for a reader that knows a container's members only one at
  // a time and has no other container to build meanwhile: addMember for each member (key, value,
  // key, value, ... for a dictionary), then endArray or endDictionary with what beginMembers gave.
  std::size_t beginMembers() const { return document_->links.size(); }
  void addMember(std::uint32_t index);
  std::uint32_t endArray(std::size_t begin);
  std::uint32_t endDictionary(std::size_t begin, DuplicateKeys rule);

  // The object at `index` (of this builder), for readers that look back at what they added.
  const Node& node(std::uint32_t index) const { return document_->nodes[index]; }

  // Ends building; the builder is spent.
  Value finish(std::uint32_t root) &&;

 private:
  void checkRoom(std::size_t used, std::size_t more) const;
  std::uint32_t add(Node node);
  std::uint32_t addBytes(Kind kind, std::string_view bytes);
  void removeDuplicateKeys(std::size_t begin, DuplicateKeys rule);
  void sortDuplicateKeys(std::size_t begin, DuplicateKeys rule);
  // A key as removeDuplicateKeys sorts it: items with equal keys have equal head and content,
  // or for strings and data, equal head and equal bytes where content says they are.
  struct SortItem {
    std::uint32_t head;     // the key's kind, its flag, and a hash of it
    std::uint32_t entry;    // the entry's position in its dictionary
    std::uint64_t content;  // strings and data: offset above count; others: the value
    bool inBytes() const {
      auto kind = static_cast<Kind>(head >> 27);
      return kind == Kind::kString || kind == Kind::kData;
    }
  };
  SortItem sortItem(std::uint32_t index, std::size_t entry) const;
  std::weak_ordering compareKeys(std::uint32_t a, std::uint32_t b) const;

  std::shared_ptr<Document> document_;
  std::size_t limit_;
  std::vector<std::uint32_t> table_;  // removeDuplicateKeys's, kept for the next dictionary
};

}  // namespace tolvane::plist
