/*
 * Reads values out of a parsed document without copying them. A Value pairs the shared document
 * with the index of one node. A node either carries a scalar itself or gives an offset and a
 * count: a stretch of the document's bytes for text and data, a run of its links for containers. A
 * link is again a node index, so following one yields the next Value on the same document.
 */
#include "plist/value.h"

#include <bit>

#include "plist/document.h"

namespace tolvane::plist {
namespace {

std::string_view bytesOf(const Document& document, const Node& node) {
  return std::string_view(document.bytes).substr(node.offset(), node.count());
}

}  // namespace

Kind Value::kind() const { return document_->nodes[index_].kind; }

std::optional<bool> Value::asBoolean() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kBoolean) return std::nullopt;
  return node.flag;
}

std::optional<Integer> Value::asInteger() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kInteger) return std::nullopt;
  // For an integer the flag is the sign: -42 is a set flag and 42.
  return Integer{node.flag, node.value()};
}

std::optional<double> Value::asReal() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kReal) return std::nullopt;
  // The node holds the double's bit pattern, so a numeric conversion here would give a wrong
  // value.
  return std::bit_cast<double>(node.value());
}

std::optional<double> Value::asDate() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kDate) return std::nullopt;
  return std::bit_cast<double>(node.value());
}

std::optional<std::uint64_t> Value::asUid() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kUid) return std::nullopt;
  return node.value();
}

std::optional<std::string_view> Value::asString() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kString) return std::nullopt;
  // The view does not keep the document alive; some Value of it must outlive the view.
  return bytesOf(*document_, node);
}

std::optional<std::string_view> Value::asData() const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kData) return std::nullopt;
  return bytesOf(*document_, node);
}

std::size_t Value::size() const {
  const Node& node = document_->nodes[index_];
  // For text and data count() is a length in bytes, not a number of members.
  return node.kind == Kind::kArray || node.kind == Kind::kDictionary ? node.count() : 0;
}

Value Value::element(std::size_t index) const {
  const Node& node = document_->nodes[index_];
  return Value(document_, document_->links[node.offset() + index]);
}

Value Value::key(std::size_t index) const {
  const Node& node = document_->nodes[index_];
  // Keys and values alternate in the links: entry 3 has its key at offset + 6 and its value at
  // offset + 7. Neither kind nor index is checked.
  return Value(document_, document_->links[node.offset() + 2 * index]);
}

Value Value::value(std::size_t index) const {
  const Node& node = document_->nodes[index_];
  return Value(document_, document_->links[node.offset() + 2 * index + 1]);
}

std::optional<Value> Value::find(std::string_view key) const {
  const Node& node = document_->nodes[index_];
  if (node.kind != Kind::kDictionary) return std::nullopt;
  // A linear scan that returns the first match and passes over keys that are not strings.
  for (std::size_t entry = 0; entry < node.count(); ++entry) {
    const Node& candidate = document_->nodes[document_->links[node.offset() + 2 * entry]];
    if (candidate.kind == Kind::kString && bytesOf(*document_, candidate) == key) {
      return Value(document_, document_->links[node.offset() + 2 * entry + 1]);
    }
  }
  return std::nullopt;
}

}  // namespace tolvane::plist
