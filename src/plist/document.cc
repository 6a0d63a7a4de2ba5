#include "plist/document.h"

#include <bit>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tolvane::plist {
namespace {

// Small dictionaries are checked pairwise; larger ones through a hash table of their keys.
constexpr std::size_t kPairwiseLimit = 16;
constexpr std::uint32_t kEmptySlot = UINT32_MAX;

// Folds `value` into `hash` without losing any of it (an odd multiplier is a bijection).
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  return (hash ^ value) * 0x9e3779b97f4a7c15ULL;
}

// Spreads every bit over the whole hash, so that keys differing only in a high byte of a word
// still land in different slots.
std::uint64_t avalanche(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  return hash ^ (hash >> 33);
}

}  // namespace

DocumentBuilder::DocumentBuilder() : document_(std::make_shared<Document>()) {}

void DocumentBuilder::reserve(std::size_t nodes, std::size_t links, std::size_t bytes) {
  // A hint the allocator cannot meet (a huge input's bound) is dropped: the builder then grows as
  // it goes, and only what the document really holds has to fit.
  try {
    document_->nodes.reserve(nodes);
    document_->links.reserve(links);
    document_->bytes.reserve(bytes);
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
}

std::uint32_t DocumentBuilder::add(Node node) {
  document_->nodes.push_back(node);
  return static_cast<std::uint32_t>(document_->nodes.size() - 1);
}

std::uint32_t DocumentBuilder::addNull() { return add(Node::scalar(Kind::kNull, false, 0)); }

std::uint32_t DocumentBuilder::addBoolean(bool value) {
  return add(Node::scalar(Kind::kBoolean, value, 0));
}

std::uint32_t DocumentBuilder::addInteger(Integer value) {
  return add(Node::scalar(Kind::kInteger, value.negative && value.magnitude != 0, value.magnitude));
}

std::uint32_t DocumentBuilder::addReal(double value) {
  return add(Node::scalar(Kind::kReal, false, std::bit_cast<std::uint64_t>(value)));
}

std::uint32_t DocumentBuilder::addDate(double secondsSince2001) {
  return add(Node::scalar(Kind::kDate, false, std::bit_cast<std::uint64_t>(secondsSince2001)));
}

std::uint32_t DocumentBuilder::addUid(std::uint64_t value) {
  return add(Node::scalar(Kind::kUid, false, value));
}

std::uint32_t DocumentBuilder::addBytes(Kind kind, std::string_view bytes) {
  std::size_t offset = document_->bytes.size();
  document_->bytes.append(bytes);
  return add(Node::range(kind, bytes.size(), offset));
}

std::uint32_t DocumentBuilder::addString(std::string_view utf8) {
  return addBytes(Kind::kString, utf8);
}

std::uint32_t DocumentBuilder::addData(std::string_view bytes) {
  return addBytes(Kind::kData, bytes);
}

std::uint32_t DocumentBuilder::addArray(std::span<const std::uint32_t> elements) {
  std::size_t offset = document_->links.size();
  document_->links.insert(document_->links.end(), elements.begin(), elements.end());
  return add(Node::range(Kind::kArray, elements.size(), offset));
}

bool DocumentBuilder::sameKey(std::uint32_t a, std::uint32_t b) const {
  const Node& x = document_->nodes[a];
  const Node& y = document_->nodes[b];
  if (a == b) return true;
  if (x.kind != y.kind) return false;
  switch (x.kind) {
    case Kind::kNull:
      return true;
    case Kind::kString:
    case Kind::kData: {
      std::string_view bytes = document_->bytes;
      return bytes.substr(x.offset(), x.count()) == bytes.substr(y.offset(), y.count());
    }
    case Kind::kArray:
    case Kind::kDictionary:
      return false;  // containers are never keys; distinct ones are distinct
    default:
      return x.flag == y.flag && x.value() == y.value();
  }
}

std::uint64_t DocumentBuilder::keyHash(std::uint32_t index) const {
  const Node& node = document_->nodes[index];
  std::uint64_t hash = mix(0, static_cast<std::uint64_t>(node.kind));
  if (node.kind == Kind::kString || node.kind == Kind::kData) {
    // Eight bytes at a time: keys are short, and there may be a great many of them.
    std::string_view bytes = std::string_view(document_->bytes).substr(node.offset(), node.count());
    while (bytes.size() >= 8) {
      std::uint64_t word;
      std::memcpy(&word, bytes.data(), 8);
      hash = mix(hash, word);
      bytes.remove_prefix(8);
    }
    std::uint64_t tail = bytes.size();
    for (char c : bytes) tail = tail << 8 | static_cast<unsigned char>(c);
    return avalanche(mix(hash, tail));
  }
  if (node.kind == Kind::kArray || node.kind == Kind::kDictionary)
    return avalanche(mix(hash, index));
  return avalanche(mix(mix(hash, node.flag), node.value()));
}

std::uint32_t DocumentBuilder::addDictionary(std::span<const std::uint32_t> keysAndValues,
                                             DuplicateKeys rule) {
  const std::size_t entries = keysAndValues.size() / 2;
  std::vector<std::uint32_t>& links = document_->links;
  const std::size_t offset = links.size();
  links.reserve(links.size() + keysAndValues.size());

  // Each entry either opens a new slot in links or overwrites the value of the equal key kept so
  // far.
  auto keep = [&](std::size_t entry, std::uint32_t* kept) {
    std::uint32_t key = keysAndValues[2 * entry];
    std::uint32_t value = keysAndValues[2 * entry + 1];
    if (kept == nullptr) {
      links.push_back(key);
      links.push_back(value);
    } else if (rule == DuplicateKeys::kLastWins) {
      kept[1] = value;
    }
  };

  if (entries <= kPairwiseLimit) {
    for (std::size_t entry = 0; entry < entries; ++entry) {
      std::uint32_t* kept = nullptr;
      for (std::size_t at = offset; at < links.size(); at += 2) {
        if (sameKey(links[at], keysAndValues[2 * entry])) {
          kept = &links[at];
          break;
        }
      }
      keep(entry, kept);
    }
  } else {
    // Open addressing over positions in links, at most half full.
    std::size_t capacity = std::bit_ceil(entries * 2);
    scratch_.assign(capacity, kEmptySlot);
    for (std::size_t entry = 0; entry < entries; ++entry) {
      std::uint32_t key = keysAndValues[2 * entry];
      std::size_t slot = keyHash(key) & (capacity - 1);
      std::uint32_t* kept = nullptr;
      while (scratch_[slot] != kEmptySlot) {
        if (sameKey(links[offset + scratch_[slot]], key)) {
          kept = &links[offset + scratch_[slot]];
          break;
        }
        slot = (slot + 1) & (capacity - 1);
      }
      if (kept == nullptr) scratch_[slot] = static_cast<std::uint32_t>(links.size() - offset);
      keep(entry, kept);
    }
  }
  std::uint32_t kept = static_cast<std::uint32_t>((links.size() - offset) / 2);
  return add(Node::range(Kind::kDictionary, kept, offset));
}

Value DocumentBuilder::finish(std::uint32_t root) && { return Value(std::move(document_), root); }

}  // namespace tolvane::plist
