// The old-style text format: strings, (arrays), {dictionaries} and <data>, and the brace-less
// strings-file form (a bare list of `key = value;` entries).
//
// Where the format leaves a choice, this reader:
// - fails on ill-formed UTF-8 anywhere rather than inventing replacement characters;
// - keeps the low 8 bits of an octal escape above \377;
// - reads \U with up to four hex digits as one UTF-16 code unit (no digits: U+0000); a high
//   surrogate directly followed by a \U low surrogate forms one code point, any other surrogate
//   becomes U+FFFD;
// - lets the last of equal dictionary keys give the value;
// - ends an unquoted string where "//" or "/*" starts a comment;
// - counts the implicit dictionary of a strings file as the first level of nesting.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "plist/document.h"
#include "plist/readers.h"
#include "plist/unicode.h"

namespace tolvane::plist {
namespace {

constexpr int kEndOfInput = -1;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::uint32_t kReplacementCharacter = 0xFFFD;

constexpr std::array<bool, 256> kUnquotedCharacters = [] {
  std::array<bool, 256> table{};
  for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
  for (int c = '0'; c <= '9'; ++c) table[c] = true;
  for (char c : std::string_view("_$/:.-")) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

bool isUnquotedCharacter(int c) { return c != kEndOfInput && kUnquotedCharacters[c]; }

bool isSpace(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hexDigitValue(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool isOctalDigit(int c) { return c >= '0' && c <= '7'; }
bool isHighSurrogate(std::uint32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(std::uint32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// The input, front to back. Past the end, and from the first error on, every byte reads as
// kEndOfInput, so no caller checks bounds and every later step fails the same way.
class ByteReader {
 public:
  explicit ByteReader(std::string_view bytes) : bytes_(bytes) {}

  int peek(std::size_t ahead = 0) const {
    if (failed_ || ahead >= bytes_.size() - position_) return kEndOfInput;
    return static_cast<unsigned char>(bytes_[position_ + ahead]);
  }
  bool atEnd() const { return peek() == kEndOfInput; }

  // The unread bytes; none after an error.
  std::string_view rest() const { return failed_ ? std::string_view() : bytes_.substr(position_); }
  void skip(std::size_t count) { position_ += std::min(count, rest().size()); }
  std::string_view take(std::size_t count) {
    std::string_view taken = rest().substr(0, count);
    position_ += taken.size();
    return taken;
  }

  void fail() { failed_ = true; }
  bool failed() const { return failed_; }

 private:
  std::string_view bytes_;
  std::size_t position_ = 0;
  bool failed_ = false;
};

// The length of the well-formed UTF-8 sequence `ahead` bytes on, or 0 when there is none.
std::size_t utf8SequenceLength(const ByteReader& reader, std::size_t ahead) {
  int lead = reader.peek(ahead);
  if (lead == kEndOfInput) return 0;
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  int secondLow = 0x80;
  int secondHigh = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) secondLow = 0xA0;   // no overlong forms
    if (lead == 0xED) secondHigh = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) secondLow = 0x90;   // no overlong forms
    if (lead == 0xF4) secondHigh = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  int second = reader.peek(ahead + 1);
  if (second < secondLow || second > secondHigh) return 0;
  for (std::size_t i = 2; i < length; ++i) {
    int next = reader.peek(ahead + i);
    if (next < 0x80 || next > 0xBF) return 0;
  }
  return length;
}

struct HexUnit {
  std::uint32_t value = 0;
  std::size_t digits = 0;
};

// Up to four hex digits `ahead` bytes on.
HexUnit hexUnitAt(const ByteReader& reader, std::size_t ahead) {
  HexUnit unit;
  while (unit.digits < 4) {
    int digit = hexDigitValue(reader.peek(ahead + unit.digits));
    if (digit < 0) break;
    unit.value = unit.value * 16 + static_cast<std::uint32_t>(digit);
    ++unit.digits;
  }
  return unit;
}

class TextParser {
 public:
  enum class Form { kSingleObject, kStringsFile };

  TextParser(std::string_view bytes, Form form) : reader_(bytes), form_(form) {}

  // The document the whole input holds, or nothing. The parser is spent afterwards.
  std::optional<Value> parse();

  // Whether the last parse() read a complete top-level string that had more content after it.
  bool stringHadMoreAfterIt() const { return stringHadMoreAfterIt_; }

 private:
  enum class Container { kArray, kDictionary, kBracelessDictionary };
  // What the parser looks for next: a value, a dictionary entry, or the place of the value that
  // was just completed (value_) inside the open container.
  enum class Step { kValue, kEntry, kMember };

  struct Frame {
    Container container;
    std::size_t firstMember;  // in members_
  };

  std::optional<std::uint32_t> readObject();
  Step startValue();
  Step startEntry();
  Step placeMember();

  void open(Container container);
  void close();

  std::optional<std::uint32_t> readString();
  std::uint32_t readUnquoted();
  std::optional<std::uint32_t> readQuoted();
  void readEscape();
  void readUtf16Escape();
  std::optional<std::uint32_t> readData();
  void skipSpaceAndComments();

  Step fail() {
    reader_.fail();
    return Step::kValue;
  }

  ByteReader reader_;
  Form form_;
  bool stringHadMoreAfterIt_ = false;
  DocumentBuilder builder_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> members_;  // of every open container, innermost last
  std::uint32_t value_ = 0;
  std::string scratch_;  // bytes of the string or data being read
};

std::optional<Value> TextParser::parse() {
  // Room for the most this input can hold, so that nothing is copied as the document grows: each
  // object takes two bytes or more but for a lone top-level string, each member reference at
  // least one (`a;` in a strings file is an entry of two), and no string grows when decoded.
  const std::size_t size = reader_.rest().size();
  builder_.reserve(size / 2 + 1, size, size);
  std::optional<std::uint32_t> root;
  skipSpaceAndComments();
  if (form_ == Form::kSingleObject && reader_.atEnd()) {
    // Nothing but white space and comments reads as an empty strings file does.
    if (!reader_.failed()) root = builder_.addDictionary({}, DuplicateKeys::kLastWins);
  } else {
    root = readObject();
  }
  if (!root) return std::nullopt;
  skipSpaceAndComments();
  if (reader_.failed()) return std::nullopt;
  if (!reader_.atEnd()) {
    stringHadMoreAfterIt_ =
        form_ == Form::kSingleObject && builder_.node(*root).kind == Kind::kString;
    return std::nullopt;
  }
  return std::move(builder_).finish(*root);
}

// One object, containers and all, read with an explicit stack.
std::optional<std::uint32_t> TextParser::readObject() {
  Step step = Step::kValue;
  if (form_ == Form::kStringsFile) {
    open(Container::kBracelessDictionary);
    step = Step::kEntry;
  }
  while (!reader_.failed()) {
    switch (step) {
      case Step::kValue:
        step = startValue();
        break;
      case Step::kEntry:
        step = startEntry();
        break;
      case Step::kMember:
        if (stack_.empty()) return value_;
        step = placeMember();
        break;
    }
  }
  return std::nullopt;
}

TextParser::Step TextParser::startValue() {
  skipSpaceAndComments();
  int c = reader_.peek();
  if (c == '(') {
    reader_.skip(1);
    open(Container::kArray);
    skipSpaceAndComments();
    if (reader_.peek() != ')') return Step::kValue;
    reader_.skip(1);
    close();
    return Step::kMember;
  }
  if (c == '{') {
    reader_.skip(1);
    open(Container::kDictionary);
    return Step::kEntry;
  }
  std::optional<std::uint32_t> scalar = c == '<' ? readData() : readString();
  if (!scalar) return fail();
  value_ = *scalar;
  return Step::kMember;
}

TextParser::Step TextParser::startEntry() {
  skipSpaceAndComments();
  Container container = stack_.back().container;
  int c = reader_.peek();
  if ((container == Container::kDictionary && c == '}') ||
      (container == Container::kBracelessDictionary && c == kEndOfInput && !reader_.failed())) {
    reader_.skip(1);
    close();
    return Step::kMember;
  }
  std::optional<std::uint32_t> key = readString();
  if (!key) return fail();
  members_.push_back(*key);
  skipSpaceAndComments();
  c = reader_.peek();
  reader_.skip(1);
  if (c == '=') return Step::kValue;
  if (c != ';') return fail();
  members_.push_back(*key);  // `key;` stands for `key = key;`
  return Step::kEntry;
}

TextParser::Step TextParser::placeMember() {
  members_.push_back(value_);
  skipSpaceAndComments();
  int c = reader_.peek();
  reader_.skip(1);
  if (stack_.back().container != Container::kArray) {
    return c == ';' ? Step::kEntry : fail();
  }
  if (c == ',') {
    skipSpaceAndComments();
    if (reader_.peek() != ')') return Step::kValue;
    reader_.skip(1);
  } else if (c != ')') {
    return fail();
  }
  close();
  return Step::kMember;
}

void TextParser::open(Container container) {
  if (stack_.size() == kMaxNesting) {
    reader_.fail();
    return;
  }
  stack_.push_back({container, members_.size()});
}

// Turns the innermost open container into value_.
void TextParser::close() {
  Frame frame = stack_.back();
  stack_.pop_back();
  std::span<const std::uint32_t> members = std::span(members_).subspan(frame.firstMember);
  value_ = frame.container == Container::kArray
               ? builder_.addArray(members)
               : builder_.addDictionary(members, DuplicateKeys::kLastWins);
  members_.resize(frame.firstMember);
}

std::optional<std::uint32_t> TextParser::readString() {
  int c = reader_.peek();
  if (c == '"' || c == '\'') return readQuoted();
  if (isUnquotedCharacter(c)) return readUnquoted();
  return std::nullopt;
}

std::uint32_t TextParser::readUnquoted() {
  std::size_t length = 0;
  for (int c = reader_.peek(); isUnquotedCharacter(c); c = reader_.peek(++length)) {
    int next = reader_.peek(length + 1);
    if (c == '/' && (next == '/' || next == '*')) break;
  }
  return builder_.addString(reader_.take(length));
}

std::optional<std::uint32_t> TextParser::readQuoted() {
  const int quote = reader_.peek();
  reader_.skip(1);
  scratch_.clear();
  while (true) {
    // Plain bytes go over in runs; only escapes need a look each.
    std::size_t run = 0;
    int c = reader_.peek();
    while (c != quote && c != '\\' && c != kEndOfInput) {
      std::size_t length = utf8SequenceLength(reader_, run);
      if (length == 0) return std::nullopt;
      run += length;
      c = reader_.peek(run);
    }
    scratch_.append(reader_.take(run));
    reader_.skip(1);
    if (c == quote) return builder_.addString(scratch_);
    if (c == kEndOfInput) return std::nullopt;
    readEscape();
    if (reader_.failed()) return std::nullopt;
  }
}

// After a backslash.
void TextParser::readEscape() {
  int c = reader_.peek();
  char control = 0;
  switch (c) {
    case 'a':
      control = '\a';
      break;
    case 'b':
      control = '\b';
      break;
    case 'f':
      control = '\f';
      break;
    case 'n':
      control = '\n';
      break;
    case 'r':
      control = '\r';
      break;
    case 't':
      control = '\t';
      break;
    case 'v':
      control = '\v';
      break;
    case 'U':
      reader_.skip(1);
      readUtf16Escape();
      return;
    default:
      break;
  }
  if (control != 0) {
    reader_.skip(1);
    scratch_ += control;
    return;
  }
  if (isOctalDigit(c)) {
    std::uint32_t byte = 0;
    for (int digits = 0; digits < 3 && isOctalDigit(reader_.peek()); ++digits) {
      byte = byte * 8 + static_cast<std::uint32_t>(reader_.peek() - '0');
      reader_.skip(1);
    }
    appendUtf8(scratch_, byte & 0xFF);  // a Latin-1 byte
    return;
  }
  // Any other character, a newline included, stands for itself.
  std::size_t length = utf8SequenceLength(reader_, 0);
  if (length == 0) {
    reader_.fail();
    return;
  }
  scratch_.append(reader_.take(length));
}

// After "\U".
void TextParser::readUtf16Escape() {
  HexUnit unit = hexUnitAt(reader_, 0);
  reader_.skip(unit.digits);
  if (isHighSurrogate(unit.value) && reader_.peek(0) == '\\' && reader_.peek(1) == 'U') {
    HexUnit low = hexUnitAt(reader_, 2);
    if (isLowSurrogate(low.value)) {
      reader_.skip(2 + low.digits);
      appendUtf8(scratch_, 0x10000 + ((unit.value - 0xD800) << 10) + (low.value - 0xDC00));
      return;
    }
  }
  bool surrogate = isHighSurrogate(unit.value) || isLowSurrogate(unit.value);
  appendUtf8(scratch_, surrogate ? kReplacementCharacter : unit.value);
}

std::optional<std::uint32_t> TextParser::readData() {
  reader_.skip(1);  // '<'
  scratch_.clear();
  while (true) {
    skipSpaceAndComments();
    if (reader_.peek() == '>') {
      reader_.skip(1);
      return builder_.addData(scratch_);
    }
    int high = hexDigitValue(reader_.peek(0));
    int low = hexDigitValue(reader_.peek(1));
    if (high < 0 || low < 0) return std::nullopt;
    reader_.skip(2);
    scratch_ += static_cast<char>(high * 16 + low);
  }
}

void TextParser::skipSpaceAndComments() {
  while (true) {
    int c = reader_.peek();
    if (isSpace(c)) {
      reader_.skip(1);
      continue;
    }
    if (c != '/') return;
    int next = reader_.peek(1);
    if (next == '/') {
      reader_.skip(reader_.rest().find_first_of("\n\r"));
    } else if (next == '*') {
      reader_.skip(2);
      std::size_t end = reader_.rest().find("*/");
      if (end == std::string_view::npos) {
        reader_.fail();
        return;
      }
      reader_.skip(end + 2);
    } else {
      return;
    }
  }
}

}  // namespace

std::optional<Value> parseText(std::string_view bytes) {
  if (bytes.starts_with(kByteOrderMark)) bytes.remove_prefix(kByteOrderMark.size());
  TextParser single(bytes, TextParser::Form::kSingleObject);
  if (std::optional<Value> value = single.parse()) return value;
  if (!single.stringHadMoreAfterIt()) return std::nullopt;
  // A string with more after it can only be the first key of a strings file.
  return TextParser(bytes, TextParser::Form::kStringsFile).parse();
}

}  // namespace tolvane::plist
