// The binary format: a header, objects each reached through an offset table, and a trailer at the
// end that says how wide offsets and references are and where the table starts.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "plist/document.h"
#include "plist/plist.h"
#include "plist/readers.h"
#include "plist/unicode.h"

namespace tolvane::plist {
namespace {

constexpr std::string_view kHeader = "bplist00";
constexpr std::size_t kTrailerSize = 32;

// Reads big-endian fields from one range of the input. The first read outside the range fails the
// reader for good and every later read gives zero or nothing, so callers check failed() once.
class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  bool failed() const { return failed_; }
  std::size_t position() const { return position_; }
  std::size_t size() const { return bytes_.size(); }

  void seek(std::uint64_t position) {
    if (position > bytes_.size()) failed_ = true;
    position_ = failed_ ? bytes_.size() : position;
  }

  // `count` items of `width` bytes each, as one run of bytes.
  std::string_view take(std::uint64_t count, std::uint64_t width = 1) {
    // The one bounds check: written as a division so that no claimed count can overflow it.
    if (failed_ || count > (bytes_.size() - position_) / width) {
      failed_ = true;
      return {};
    }
    std::string_view run = bytes_.substr(position_, count * width);
    position_ += run.size();
    return run;
  }

  std::uint8_t byte() { return static_cast<std::uint8_t>(bigEndian(1)); }

  // An unsigned number of `width` bytes, 1 to 8.
  std::uint64_t bigEndian(std::size_t width) {
    std::uint64_t value = 0;
    for (char c : take(width)) value = value << 8 | static_cast<unsigned char>(c);
    return value;
  }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// Each byte is one character, U+0000 to U+00FF.
void latin1ToUtf8(std::string_view text, std::string& out) {
  out.clear();
  for (char c : text) appendUtf8(out, static_cast<unsigned char>(c));
}

// An unpaired surrogate becomes U+FFFD.
void utf16ToUtf8(std::string_view bigEndianUnits, std::string& out) {
  out.clear();
  auto unitAt = [&](std::size_t i) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(bigEndianUnits[2 * i]) << 8 |
                                      static_cast<unsigned char>(bigEndianUnits[2 * i + 1]));
  };
  const std::size_t units = bigEndianUnits.size() / 2;
  for (std::size_t i = 0; i < units; ++i) {
    std::uint32_t unit = unitAt(i);
    if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < units && unitAt(i + 1) >= 0xDC00 &&
        unitAt(i + 1) < 0xE000) {
      appendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (unitAt(i + 1) - 0xDC00));
      ++i;
    } else if (unit >= 0xD800 && unit < 0xE000) {
      appendUtf8(out, 0xFFFD);
    } else {
      appendUtf8(out, unit);
    }
  }
}

bool isContainerMarker(std::uint8_t marker) {
  std::uint8_t type = marker >> 4;
  return type == 0xA || type == 0xC || type == 0xD;
}

class BinaryParser {
 public:
  explicit BinaryParser(std::string_view input) : input_(input) {}

  std::optional<Value> parse() &&;

 private:
  // A container whose members are still being resolved.
  struct Frame {
    std::uint64_t slot;
    Kind kind;                     // kArray or kDictionary
    std::uint32_t entries;         // elements, or key-value pairs
    std::uint32_t nextMember = 0;  // in the order key, value, key, value, ... for dictionaries
    std::uint16_t height = 1;      // of its subtree so far, counting itself
    ByteReader references;

    std::uint32_t memberCount() const { return kind == Kind::kArray ? entries : 2 * entries; }
  };

  // What stateOf_ holds for an object; a parsed one holds kParsed plus its node.
  static constexpr std::uint32_t kUnvisited = 0;
  static constexpr std::uint32_t kOpen = 1;
  static constexpr std::uint32_t kParsed = 2;
  static_assert(DocumentBuilder::kMaxEntries - 1 + kParsed <= UINT32_MAX);

  bool readTrailer();
  std::uint64_t offsetOf(std::uint64_t object);
  void indexOffsets(std::uint64_t tableStart);
  std::uint64_t slotAt(std::uint64_t offset) const;
  std::uint64_t slotOf(std::uint64_t object);
  bool claim(std::uint64_t offset);
  bool visit(std::uint64_t object, bool asKey);
  std::optional<std::uint32_t> readScalar(std::uint8_t marker);
  std::optional<Integer> readInteger(std::uint8_t sizeExponent);
  std::optional<std::uint64_t> readCount(std::uint8_t marker);
  bool open(std::uint64_t slot, std::uint8_t marker);
  void close();
  void noteMember(std::uint16_t height);
  std::uint64_t referenceAt(Frame& frame, std::uint64_t member);

  std::string_view input_;
  std::size_t offsetSize_ = 0;
  std::size_t referenceSize_ = 0;
  std::uint64_t objectCount_ = 0;
  std::uint64_t topObject_ = 0;
  ByteReader offsetTable_;
  ByteReader objects_;  // from the start of the input up to the offset table
  // Objects are known by where they start: table entries that give one offset are one object,
  // parsed once, as an object shared by reference is. A table whose offsets rise strictly has no
  // such entries, and each object's slot is its index. In any other, the slot of an offset is its
  // rank among the distinct offsets the table gives, read from a bit per byte before the table
  // and a count of the bits set before each word of them.
  bool byOffset_ = false;
  std::vector<std::uint64_t> offsetBits_;
  std::vector<std::uint32_t> bitsBefore_;  // per word of offsetBits_
  std::uint64_t slotCount_ = 0;
  // Bytes of the input the objects read so far take up, each object counted once. Objects laid
  // out one after another take no more than there are before the table; objects that overlap
  // could each claim the same bytes again and decode to many times the file's size, so that is
  // where the file stops being read.
  std::uint64_t claimed_ = 0;

  std::vector<std::uint32_t> stateOf_;   // per slot: kUnvisited, kOpen, or kParsed plus the node
  std::vector<std::uint16_t> heightOf_;  // per parsed slot: 0 for scalars
  std::vector<Frame> stack_;
  std::string scratch_;
  DocumentBuilder builder_;
};

bool BinaryParser::readTrailer() {
  if (input_.size() < kHeader.size() + kTrailerSize || !input_.starts_with(kHeader)) return false;
  const std::uint64_t trailerStart = input_.size() - kTrailerSize;
  ByteReader trailer(input_.substr(trailerStart));
  trailer.take(6);  // unused, and the sort version
  offsetSize_ = trailer.byte();
  referenceSize_ = trailer.byte();
  objectCount_ = trailer.bigEndian(8);
  topObject_ = trailer.bigEndian(8);
  const std::uint64_t tableStart = trailer.bigEndian(8);

  if (offsetSize_ < 1 || offsetSize_ > 8 || referenceSize_ < 1 || referenceSize_ > 8) return false;
  if (topObject_ >= objectCount_) return false;  // so there is at least one object
  // The table ends where the trailer begins. That it starts after the header and at least one byte
  // of objects follows from the offsets, each of which must point between the two.
  if (tableStart > trailerStart) return false;
  const std::uint64_t tableSize = trailerStart - tableStart;
  if (tableSize % offsetSize_ != 0 || tableSize / offsetSize_ != objectCount_) return false;

  offsetTable_ = ByteReader(input_.substr(tableStart, tableSize));
  objects_ = ByteReader(input_.substr(0, tableStart));
  bool rising = true;
  std::uint64_t previous = 0;
  for (std::uint64_t object = 0; object < objectCount_; ++object) {
    std::uint64_t offset = offsetTable_.bigEndian(offsetSize_);
    if (offset < kHeader.size() || offset >= tableStart) return false;
    rising = rising && offset > previous;
    previous = offset;
  }
  if (offsetTable_.failed()) return false;
  byOffset_ = !rising;
  slotCount_ = objectCount_;
  if (byOffset_) indexOffsets(tableStart);
  return true;
}

void BinaryParser::indexOffsets(std::uint64_t tableStart) {
  offsetBits_.assign((tableStart + 63) / 64, 0);
  for (std::uint64_t object = 0; object < objectCount_; ++object) {
    std::uint64_t offset = offsetOf(object);
    offsetBits_[offset / 64] |= std::uint64_t{1} << (offset % 64);
  }
  bitsBefore_.resize(offsetBits_.size());
  std::uint32_t count = 0;  // below 2^31: at most one per byte of input
  for (std::size_t word = 0; word < offsetBits_.size(); ++word) {
    bitsBefore_[word] = count;
    count += static_cast<std::uint32_t>(std::popcount(offsetBits_[word]));
  }
  slotCount_ = count;
}

std::uint64_t BinaryParser::slotAt(std::uint64_t offset) const {
  const std::uint64_t below = offsetBits_[offset / 64] & ((std::uint64_t{1} << (offset % 64)) - 1);
  return bitsBefore_[offset / 64] + std::popcount(below);
}

std::uint64_t BinaryParser::offsetOf(std::uint64_t object) {
  offsetTable_.seek(object * offsetSize_);
  return offsetTable_.bigEndian(offsetSize_);
}

std::uint64_t BinaryParser::slotOf(std::uint64_t object) {
  return byOffset_ ? slotAt(offsetOf(object)) : object;
}

std::optional<Integer> BinaryParser::readInteger(std::uint8_t sizeExponent) {
  switch (sizeExponent) {
    case 0:
    case 1:
    case 2:
      return Integer{false, objects_.bigEndian(std::size_t{1} << sizeExponent)};
    case 3: {
      std::uint64_t bits = objects_.bigEndian(8);
      bool negative = bits >> 63 != 0;
      return Integer{negative, negative ? ~bits + 1 : bits};
    }
    case 4:
      objects_.take(8);  // only the low 64 bits count
      return Integer{false, objects_.bigEndian(8)};
    default:
      return std::nullopt;
  }
}

// The count in a marker's low nibble; 15 means an integer object follows with the real count.
std::optional<std::uint64_t> BinaryParser::readCount(std::uint8_t marker) {
  if ((marker & 0xF) != 0xF) return marker & 0xF;
  std::uint8_t countMarker = objects_.byte();
  if (countMarker >> 4 != 0x1) return std::nullopt;
  std::optional<Integer> count = readInteger(countMarker & 0xF);
  if (!count || count->negative) return std::nullopt;
  return count->magnitude;
}

std::optional<std::uint32_t> BinaryParser::readScalar(std::uint8_t marker) {
  const std::uint8_t low = marker & 0xF;
  switch (marker >> 4) {
    case 0x0:
      if (marker == 0x00) return builder_.addNull();
      if (marker == 0x08 || marker == 0x09) return builder_.addBoolean(marker == 0x09);
      return std::nullopt;
    case 0x1: {
      std::optional<Integer> integer = readInteger(low);
      if (!integer) return std::nullopt;
      return builder_.addInteger(*integer);
    }
    case 0x2:
      if (marker == 0x22) {
        auto bits = static_cast<std::uint32_t>(objects_.bigEndian(4));
        return builder_.addReal(std::bit_cast<float>(bits));
      }
      if (marker == 0x23) return builder_.addReal(std::bit_cast<double>(objects_.bigEndian(8)));
      return std::nullopt;
    case 0x3:
      if (marker != 0x33) return std::nullopt;
      return builder_.addDate(std::bit_cast<double>(objects_.bigEndian(8)));
    case 0x4:
    case 0x5:
    case 0x6: {
      std::optional<std::uint64_t> count = readCount(marker);
      if (!count) return std::nullopt;
      std::string_view run = objects_.take(*count, marker >> 4 == 0x6 ? 2 : 1);
      if (objects_.failed()) return std::nullopt;
      if (marker >> 4 == 0x4) return builder_.addData(run);
      if (marker >> 4 == 0x6) {
        utf16ToUtf8(run, scratch_);
        return builder_.addString(scratch_);
      }
      if (std::all_of(run.begin(), run.end(),
                      [](char c) { return static_cast<unsigned char>(c) < 0x80; })) {
        return builder_.addString(run);
      }
      latin1ToUtf8(run, scratch_);
      return builder_.addString(scratch_);
    }
    case 0x8: {
      std::uint64_t uid = 0;
      for (char c : objects_.take(low + 1)) {
        if (uid >> 24 != 0) return std::nullopt;  // would not fit in 32 bits
        uid = uid << 8 | static_cast<unsigned char>(c);
      }
      return builder_.addUid(uid);
    }
    default:
      return std::nullopt;
  }
}

// Members themselves are added when their container closes, from its references.
void BinaryParser::noteMember(std::uint16_t height) {
  if (!stack_.empty()) {
    stack_.back().height = std::max(stack_.back().height, static_cast<std::uint16_t>(height + 1));
  }
}

bool BinaryParser::open(std::uint64_t slot, std::uint8_t marker) {
  if (stack_.size() >= kMaxNesting) return false;
  std::optional<std::uint64_t> entries = readCount(marker);
  if (!entries) return false;
  const bool dictionary = marker >> 4 == 0xD;
  // Checked against the bytes there before anything is kept of the count.
  std::string_view references = objects_.take(*entries, referenceSize_ * (dictionary ? 2 : 1));
  if (objects_.failed()) return false;
  stateOf_[slot] = kOpen;
  stack_.push_back(Frame{.slot = slot,
                         .kind = dictionary ? Kind::kDictionary : Kind::kArray,
                         .entries = static_cast<std::uint32_t>(*entries),
                         .references = ByteReader(references)});
  return true;
}

// Every member has been parsed by now, so each reference gives its node straight away, and the
// members go into the document in place, with no list of their own on the way.
void BinaryParser::close() {
  Frame& frame = stack_.back();
  const std::size_t begin = builder_.beginMembers();
  for (std::uint32_t member = 0; member < frame.memberCount(); ++member) {
    builder_.addMember(stateOf_[slotOf(referenceAt(frame, member))] - kParsed);
  }
  const std::uint32_t node = frame.kind == Kind::kArray
                                 ? builder_.endArray(begin)
                                 : builder_.endDictionary(begin, DuplicateKeys::kFirstWins);
  stateOf_[frame.slot] = kParsed + node;
  heightOf_[frame.slot] = frame.height;
  const std::uint16_t height = frame.height;
  stack_.pop_back();
  noteMember(height);
}

// The object a container's `member` refers to, counting key, value, key, value, ... for a
// dictionary, whose keys all come first in the file, then all its values.
std::uint64_t BinaryParser::referenceAt(Frame& frame, std::uint64_t member) {
  std::uint64_t index = member;
  if (frame.kind == Kind::kDictionary) {
    index = member % 2 == 0 ? member / 2 : frame.entries + member / 2;
  }
  frame.references.seek(index * referenceSize_);
  return frame.references.bigEndian(referenceSize_);
}

// Counts the bytes from `offset` to where reading the object there stopped.
bool BinaryParser::claim(std::uint64_t offset) {
  claimed_ += objects_.position() - offset;
  return claimed_ <= objects_.size();
}

// Resolves `object` at once, or opens it as the innermost container.
bool BinaryParser::visit(std::uint64_t object, bool asKey) {
  if (object >= objectCount_) return false;
  const std::uint64_t offset = offsetOf(object);
  const std::uint64_t slot = byOffset_ ? slotAt(offset) : object;
  const std::uint32_t state = stateOf_[slot];
  if (state == kOpen) return false;  // a container that contains itself
  if (state != kUnvisited) {
    const Kind kind = builder_.node(state - kParsed).kind;
    if (asKey && (kind == Kind::kArray || kind == Kind::kDictionary)) return false;
    // Shared subtrees count their full height wherever they appear.
    if (stack_.size() + heightOf_[slot] > kMaxNesting) return false;
    noteMember(heightOf_[slot]);
    return true;
  }
  objects_.seek(offset);
  const std::uint8_t marker = objects_.byte();
  if (isContainerMarker(marker)) return !asKey && open(slot, marker) && claim(offset);
  std::optional<std::uint32_t> scalar = readScalar(marker);
  if (!scalar || objects_.failed() || !claim(offset)) return false;
  stateOf_[slot] = kParsed + *scalar;
  noteMember(0);
  return true;
}

std::optional<Value> BinaryParser::parse() && {
  if (input_.size() >= kMaxInputSize || !readTrailer()) return std::nullopt;
  stateOf_.assign(slotCount_, kUnvisited);
  heightOf_.assign(slotCount_, 0);
  // Every slot becomes at most one node, and the containers together hold no more members than
  // the file has room for references; room that goes unused is never touched.
  builder_.reserve(slotCount_, input_.size() / referenceSize_, 0);
  // Only objects reachable from the top one are read; members before their container.
  bool ok = visit(topObject_, false);
  while (ok && !stack_.empty()) {
    Frame& frame = stack_.back();
    if (frame.nextMember == frame.memberCount()) {
      close();
      continue;
    }
    const bool asKey = frame.kind == Kind::kDictionary && frame.nextMember % 2 == 0;
    // May push, so `frame` is not used after this.
    ok = visit(referenceAt(frame, frame.nextMember++), asKey);
  }
  if (!ok) return std::nullopt;
  return std::move(builder_).finish(stateOf_[slotOf(topObject_)] - kParsed);
}

}  // namespace

std::optional<Value> parseBinary(std::string_view bytes) { return BinaryParser(bytes).parse(); }

}  // namespace tolvane::plist
