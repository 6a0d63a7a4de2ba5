#include "plist/document.h"

#include <algorithm>
#include <bit>
#include <compare>
#include <cstring>
#include <new>
#include <stdexcept>

namespace tolvane::plist {
namespace {

// Small dictionaries are checked pairwise; larger ones through a hash table of their keys.
constexpr std::size_t kPairwiseLimit = 16;
constexpr std::uint32_t kEmptySlot = UINT32_MAX;
// Marks an entry whose key an earlier entry holds; no node has this index.
constexpr std::uint32_t kDropped = UINT32_MAX;
static_assert(DocumentBuilder::kMaxEntries < kDropped);

// Folds `value` into `hash` without losing any of it (an odd multiplier is a bijection).
std::uint64_t mix(std::uint64_t hash, std::uint64_t value) {
  return (hash ^ value) * 0x9e3779b97f4a7c15ULL;
}

// Spreads every bit over the whole hash.
std::uint64_t avalanche(std::uint64_t hash) {
  hash ^= hash >> 33;
  hash *= 0xff51afd7ed558ccdULL;
  hash ^= hash >> 33;
  hash *= 0xc4ceb9fe1a85ec53ULL;
  return hash ^ (hash >> 33);
}

}  // namespace

DocumentBuilder::DocumentBuilder(std::size_t limit)
    : document_(std::make_shared<Document>()), limit_(std::min(limit, kMaxEntries)) {}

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

void DocumentBuilder::checkRoom(std::size_t used, std::size_t more) const {
  if (more > limit_ - used) throw std::length_error("property list too large for its indices");
}

std::uint32_t DocumentBuilder::add(Node node) {
  checkRoom(document_->nodes.size(), 1);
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
  checkRoom(offset, bytes.size());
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
  const std::size_t begin = beginMembers();
  checkRoom(begin, elements.size());
  document_->links.insert(document_->links.end(), elements.begin(), elements.end());
  return endArray(begin);
}

std::uint32_t DocumentBuilder::addDictionary(std::span<const std::uint32_t> keysAndValues,
                                             DuplicateKeys rule) {
  const std::size_t begin = beginMembers();
  checkRoom(begin, keysAndValues.size());
  document_->links.insert(document_->links.end(), keysAndValues.begin(), keysAndValues.end());
  return endDictionary(begin, rule);
}

void DocumentBuilder::addMember(std::uint32_t index) {
  checkRoom(document_->links.size(), 1);
  document_->links.push_back(index);
}

std::uint32_t DocumentBuilder::endArray(std::size_t begin) {
  return add(Node::range(Kind::kArray, document_->links.size() - begin, begin));
}

std::uint32_t DocumentBuilder::endDictionary(std::size_t begin, DuplicateKeys rule) {
  removeDuplicateKeys(begin, rule);
  return add(Node::range(Kind::kDictionary, (document_->links.size() - begin) / 2, begin));
}

// A total order of keys in which equal keys, and only they, are equivalent.
std::weak_ordering DocumentBuilder::compareKeys(std::uint32_t a, std::uint32_t b) const {
  if (a == b) return std::weak_ordering::equivalent;
  const Node& x = document_->nodes[a];
  const Node& y = document_->nodes[b];
  if (x.kind != y.kind) return x.kind <=> y.kind;
  switch (x.kind) {
    case Kind::kNull:
      return std::weak_ordering::equivalent;
    case Kind::kString:
    case Kind::kData: {
      std::string_view bytes = document_->bytes;
      return bytes.substr(x.offset(), x.count()) <=> bytes.substr(y.offset(), y.count());
    }
    case Kind::kArray:
    case Kind::kDictionary:
      return a <=> b;  // containers are never keys; distinct ones are distinct
    default:
      if (x.flag != y.flag) return x.flag <=> y.flag;
      return x.value() <=> y.value();
  }
}

DocumentBuilder::SortItem DocumentBuilder::sortItem(std::uint32_t index, std::size_t entry) const {
  const Node& node = document_->nodes[index];
  std::uint64_t hash = mix(0, static_cast<std::uint64_t>(node.kind));
  std::uint64_t content;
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
    hash = mix(hash, tail);
    content = std::uint64_t{node.offset()} << 32 | node.count();
  } else if (node.kind == Kind::kArray || node.kind == Kind::kDictionary) {
    content = index;  // containers are never keys; distinct ones are distinct
  } else {
    content = node.kind == Kind::kNull ? 0 : node.value();
  }
  // Kind and flag above the hash, so that items with one head are keys of one kind and sign.
  static_assert(static_cast<std::uint32_t>(Kind::kDictionary) < 16);
  const auto head =
      static_cast<std::uint32_t>(static_cast<std::uint32_t>(node.kind) << 27 |
                                 std::uint32_t{node.flag} << 26 | avalanche(hash) >> 38);
  return {head, static_cast<std::uint32_t>(entry), content};
}

// Of the entries from `begin` on, keeps one per key, where the first of its equals stood, with the
// value `rule` picks; the kept ones move down over the others.
void DocumentBuilder::removeDuplicateKeys(std::size_t begin, DuplicateKeys rule) {
  std::vector<std::uint32_t>& links = document_->links;
  std::uint32_t* const key = links.data() + begin;  // entry i: key[2 * i], its value key[2 * i + 1]
  std::size_t entries = (links.size() - begin) / 2;
  std::size_t kept = 0;
  auto keepOrMerge = [&](std::size_t entry, std::size_t same) {
    if (same < kept) {
      if (rule == DuplicateKeys::kLastWins) key[2 * same + 1] = key[2 * entry + 1];
      return;
    }
    key[2 * kept] = key[2 * entry];
    key[2 * kept + 1] = key[2 * entry + 1];
    ++kept;
  };

  if (entries <= kPairwiseLimit) {
    for (std::size_t i = 0; i < entries; ++i) {
      std::size_t same = 0;
      while (same < kept && compareKeys(key[2 * same], key[2 * i]) != 0) ++same;
      keepOrMerge(i, same);
    }
    links.resize(begin + 2 * kept);
    return;
  }

  // Open addressing over the kept entries, at most half full: quick for any ordinary keys. Keys
  // built to collide under its fixed hash make probe sequences long; once the probes pass a few
  // per entry, what is left goes to sortDuplicateKeys, whose cost no choice of keys can raise.
  const std::size_t capacity = std::bit_ceil(entries * 2);
  std::size_t probesLeft = 4 * entries;
  table_.assign(capacity, kEmptySlot);
  std::size_t entry = 0;
  for (; entry < entries; ++entry) {
    std::size_t slot = sortItem(key[2 * entry], entry).head & (capacity - 1);
    while (table_[slot] != kEmptySlot && compareKeys(key[2 * table_[slot]], key[2 * entry]) != 0 &&
           --probesLeft > 0) {
      slot = (slot + 1) & (capacity - 1);
    }
    if (probesLeft == 0) break;
    if (table_[slot] == kEmptySlot) table_[slot] = static_cast<std::uint32_t>(kept);
    keepOrMerge(entry, table_[slot]);
  }
  if (entry < entries) {
    std::vector<std::uint32_t>().swap(table_);  // its memory is the sort's now
    if (kept < entry) std::copy(key + 2 * entry, key + 2 * entries, key + 2 * kept);
    entries = kept + (entries - entry);
    links.resize(begin + 2 * entries);
    sortDuplicateKeys(begin, rule);
    return;
  }
  links.resize(begin + 2 * kept);
}

// As removeDuplicateKeys, by sorting the entries so that equal keys become neighbours: by a hash,
// which settles most comparisons, then by the key itself, which each sort item locates without a
// look at the document's nodes, and by position. Bounded by the entries' count and their keys'
// bytes whatever the keys are.
void DocumentBuilder::sortDuplicateKeys(std::size_t begin, DuplicateKeys rule) {
  std::vector<std::uint32_t>& links = document_->links;
  std::uint32_t* const key = links.data() + begin;
  const std::size_t entries = (links.size() - begin) / 2;
  std::vector<SortItem> items;
  items.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) items.push_back(sortItem(key[2 * i], i));
  const std::string_view bytes = document_->bytes;
  auto order = [bytes](const SortItem& a, const SortItem& b) {
    if (a.head != b.head) return a.head <=> b.head;
    if (!a.inBytes()) return a.content <=> b.content;
    return bytes.substr(a.content >> 32, static_cast<std::uint32_t>(a.content)) <=>
           bytes.substr(b.content >> 32, static_cast<std::uint32_t>(b.content));
  };
  std::sort(items.begin(), items.end(), [&](const SortItem& a, const SortItem& b) {
    std::strong_ordering byKey = order(a, b);
    return byKey != 0 ? byKey < 0 : a.entry < b.entry;
  });
  for (std::size_t at = 0; at < entries;) {
    const SortItem& first = items[at];
    std::uint32_t last = first.entry;
    for (++at; at < entries && order(first, items[at]) == 0; ++at) {
      last = items[at].entry;
      key[2 * last] = kDropped;
    }
    if (rule == DuplicateKeys::kLastWins) key[2 * first.entry + 1] = key[2 * last + 1];
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < entries; ++i) {
    if (key[2 * i] == kDropped) continue;
    key[2 * kept] = key[2 * i];
    key[2 * kept + 1] = key[2 * i + 1];
    ++kept;
  }
  links.resize(begin + 2 * kept);
}

Value DocumentBuilder::finish(std::uint32_t root) && { return Value(std::move(document_), root); }

}  // namespace tolvane::plist
