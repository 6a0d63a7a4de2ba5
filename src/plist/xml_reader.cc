// The XML property-list reader. expat tokenises; the handlers below build the document bottom-up
// with an explicit stack of open elements, so input depth never becomes call depth.
#include <expat.h>
#include <locale.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "plist/document.h"
#include "plist/plist.h"
#include "plist/readers.h"

namespace tolvane::plist {
namespace {

// Containers first, then the elements whose content is text: isContainer relies on the order.
enum class Element : std::uint8_t {
  kPlist,
  kDict,
  kArray,
  kKey,
  kString,
  kInteger,
  kReal,
  kDate,
  kData,
  kTrue,
  kFalse,
  kUnknown,
};

bool isContainer(Element element) { return element <= Element::kArray; }

// Looked up by the first character, then compared whole: no length to measure first.
Element elementNamed(const char* name) {
  // Stops at the first difference, so it never reads past the end of a shorter name.
  auto is = [name](std::string_view candidate) {
    for (std::size_t i = 0; i < candidate.size(); ++i) {
      if (name[i] != candidate[i]) return false;
    }
    return name[candidate.size()] == '\0';
  };
  switch (name[0]) {
    case 'a':
      if (is("array")) return Element::kArray;
      break;
    case 'd':
      if (is("dict")) return Element::kDict;
      if (is("date")) return Element::kDate;
      if (is("data")) return Element::kData;
      break;
    case 'f':
      if (is("false")) return Element::kFalse;
      break;
    case 'i':
      if (is("integer")) return Element::kInteger;
      break;
    case 'k':
      if (is("key")) return Element::kKey;
      break;
    case 'p':
      if (is("plist")) return Element::kPlist;
      break;
    case 'r':
      if (is("real")) return Element::kReal;
      break;
    case 's':
      if (is("string")) return Element::kString;
      break;
    case 't':
      if (is("true")) return Element::kTrue;
      break;
  }
  return Element::kUnknown;
}

// White space as the C library's isspace sees it in the "C" locale.
bool isCSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// White space as XML sees it (expat has already turned CR LF into LF).
bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

std::string_view skipCSpace(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size() && isCSpace(text[at])) ++at;
  return text.substr(at);
}

int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// [white space][+|-][0x|0X]digits, within -2^63 .. 2^64-1.
std::optional<Integer> parseInteger(std::string_view text) {
  text = skipCSpace(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  unsigned base = 10;
  if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return std::nullopt;
  std::uint64_t magnitude = 0;
  for (char c : text) {
    int digit = digitValue(c);
    if (digit < 0 || static_cast<unsigned>(digit) >= base) return std::nullopt;
    if (magnitude > (std::numeric_limits<std::uint64_t>::max() - digit) / base) return std::nullopt;
    magnitude = magnitude * base + digit;
  }
  if (negative && magnitude > std::uint64_t{1} << 63) return std::nullopt;
  return Integer{negative && magnitude != 0, magnitude};
}

bool equalsIgnoringCase(std::string_view text, std::string_view lowerCase) {
  if (text.size() != lowerCase.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != lowerCase[i]) return false;
  }
  return true;
}

// The infinity and NaN names, or a decimal number that strtod reads whole in the "C" locale. Other
// forms strtod would take (hexadecimal, "nan(...)") are refused by allowing only decimal
// characters.
std::optional<double> parseReal(const std::string& text) {
  std::string_view number = skipCSpace(text);
  if (equalsIgnoringCase(number, "nan")) return std::numeric_limits<double>::quiet_NaN();
  std::string_view unsignedNumber = number;
  bool negative = false;
  if (!number.empty() && (number[0] == '+' || number[0] == '-')) {
    negative = number[0] == '-';
    unsignedNumber.remove_prefix(1);
  }
  if (equalsIgnoringCase(unsignedNumber, "inf") || equalsIgnoringCase(unsignedNumber, "infinity")) {
    double infinity = std::numeric_limits<double>::infinity();
    return negative ? -infinity : infinity;
  }
  if (unsignedNumber.empty()) return std::nullopt;
  for (char c : unsignedNumber) {
    bool decimal =
        (c >= '0' && c <= '9') || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-';
    if (!decimal) return std::nullopt;
  }
  // from_chars reads what strtod reads once the sign is off, only much faster; what it calls out
  // of range goes to strtod, whose infinities and tiny values are the answer there.
  if (unsignedNumber[0] != '+' && unsignedNumber[0] != '-') {
    double magnitude = 0;
    const char* last = unsignedNumber.data() + unsignedNumber.size();
    auto [end, error] = std::from_chars(unsignedNumber.data(), last, magnitude);
    if (error == std::errc() && end == last) return negative ? -magnitude : magnitude;
    if (error != std::errc::result_out_of_range) return std::nullopt;
  }
  // Made once; the "C" locale can fail for want of memory only, and is tried again next time.
  static const locale_t cLocale = [] {
    locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t{});
    if (locale == locale_t{}) throw std::bad_alloc();
    return locale;
  }();
  char* end = nullptr;
  double value = strtod_l(text.c_str(), &end, cLocale);
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

bool isLeapYear(std::int64_t year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int daysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// [-]Y...-MM-DDTHH:MM:SSZ in the proleptic Gregorian calendar, with astronomical year numbering
// (year 0 is the year before 1) and a year that fits in 64 bits. Gives seconds since 2001.
std::optional<double> parseDate(std::string_view text) {
  bool negative = !text.empty() && text[0] == '-';
  if (negative) text.remove_prefix(1);
  std::size_t yearDigits = 0;
  std::uint64_t yearMagnitude = 0;
  constexpr std::uint64_t kMaxYear = std::numeric_limits<std::int64_t>::max();
  while (yearDigits < text.size() && text[yearDigits] >= '0' && text[yearDigits] <= '9') {
    unsigned digit = text[yearDigits] - '0';
    if (yearMagnitude > (kMaxYear - digit) / 10) return std::nullopt;
    yearMagnitude = yearMagnitude * 10 + digit;
    ++yearDigits;
  }
  text.remove_prefix(yearDigits);
  static constexpr std::string_view kShape = "-00-00T00:00:00Z";
  if (yearDigits == 0 || text.size() != kShape.size()) return std::nullopt;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    bool digit = text[i] >= '0' && text[i] <= '9';
    if (kShape[i] == '0' ? !digit : text[i] != kShape[i]) return std::nullopt;
  }
  auto field = [&](std::size_t at) { return (text[at] - '0') * 10 + (text[at + 1] - '0'); };
  int month = field(1), day = field(4), hour = field(7), minute = field(10), second = field(13);
  std::int64_t year = negative ? -static_cast<std::int64_t>(yearMagnitude)
                               : static_cast<std::int64_t>(yearMagnitude);
  if (month < 1 || month > 12 || day < 1 || day > daysInMonth(year, month) || hour > 23 ||
      minute > 59 || second > 59) {
    return std::nullopt;
  }

  // Days from 0000-03-01 in 400-year eras; the era count goes through a double so that no year
  // can overflow, and stays exact for any year within a few hundred million of now.
  std::int64_t shiftedYear = month <= 2 ? year - 1 : year;  // years start in March
  std::int64_t era = shiftedYear / 400 - (shiftedYear % 400 < 0 ? 1 : 0);
  std::int64_t yearOfEra = shiftedYear % 400 + (shiftedYear % 400 < 0 ? 400 : 0);
  int dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  constexpr std::int64_t kDaysTo2001 = 730791;  // from 0000-03-01 to 2001-01-01
  double days = static_cast<double>(era) * 146097.0 + static_cast<double>(dayOfEra - kDaysTo2001);
  return days * 86400.0 + (hour * 3600 + minute * 60 + second);
}

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Decodes base64 in place (the output never overtakes the input). White space is skipped. '=' ends
// the group it stands in, wherever it stands and however many there are; bits of an unfinished
// group (at '=' or at the end) that make no whole byte are dropped. Any other byte fails.
bool decodeBase64InPlace(std::string& text) {
  std::size_t out = 0;
  std::uint32_t bits = 0;
  int bitCount = 0;
  for (char c : text) {
    int value = base64Value(c);
    if (value >= 0) {
      bits = (bits << 6) | static_cast<std::uint32_t>(value);
      bitCount += 6;
      if (bitCount >= 8) {
        bitCount -= 8;
        text[out++] = static_cast<char>((bits >> bitCount) & 0xff);
      }
    } else if (c == '=') {
      bitCount = 0;
    } else if (!isCSpace(c)) {
      return false;
    }
    bits &= (1u << bitCount) - 1;
  }
  text.resize(out);
  return true;
}

// expat takes its memory through operator new, as everything else the reader holds does, so that
// memory running out is one event wherever it happens. Each block starts with its size, which
// reallocation needs.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void* XMLCALL allocate(std::size_t size) {
  if (size > std::numeric_limits<std::size_t>::max() - kBlockHeader) return nullptr;
  void* block = ::operator new(kBlockHeader + size, std::nothrow);
  if (block == nullptr) return nullptr;
  *static_cast<std::size_t*>(block) = size;
  return static_cast<char*>(block) + kBlockHeader;
}

void XMLCALL release(void* memory) {
  if (memory != nullptr) ::operator delete(static_cast<char*>(memory) - kBlockHeader);
}

// As realloc: on failure the old block stays as it was.
void* XMLCALL reallocate(void* memory, std::size_t size) {
  void* moved = allocate(size);
  if (moved == nullptr || memory == nullptr) return moved;
  std::size_t oldSize = *reinterpret_cast<std::size_t*>(static_cast<char*>(memory) - kBlockHeader);
  std::memcpy(moved, memory, std::min(oldSize, size));
  release(memory);
  return moved;
}

constexpr XML_Memory_Handling_Suite kMemorySuite = {&allocate, &reallocate, &release};

class XmlReader {
 public:
  std::optional<Value> read(std::string_view bytes);

 private:
  struct Frame {
    Element element;
    std::uint32_t firstMember;   // in members_
    bool firstKeyIsUid = false;  // a dict whose first key is "CF$UID"
  };

  // No exception may cross expat's frames: one thrown in a handler (memory ran out) stops the
  // parse, and read throws it again once expat has returned.
  template <typename Handler>
  void guarded(Handler handler) {
    if (stopped_) return;
    try {
      handler();
    } catch (...) {
      pending_ = std::current_exception();
      stop();
    }
  }

  static void XMLCALL onStart(void* self, const XML_Char* name, const XML_Char**) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->guarded([&] { reader->start(elementNamed(name)); });
  }
  static void XMLCALL onEnd(void* self, const XML_Char*) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->guarded([&] { reader->end(); });
  }
  // Text is taken by one of two handlers, switched as text elements open and close, so that the
  // many runs of white space between elements cost one test each.
  static void XMLCALL onElementText(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<XmlReader*>(self);
    reader->guarded([&] { reader->text_.append(text, static_cast<std::size_t>(length)); });
  }
  static void XMLCALL onContainerText(void* self, const XML_Char* text, int length) {
    auto* reader = static_cast<XmlReader*>(self);
    if (reader->stopped_) return;
    for (int i = 0; i < length; ++i) {
      if (!isXmlSpace(text[i])) return reader->fail();
    }
  }
  static void XMLCALL onEntityDeclaration(void* self, const XML_Char*, int, const XML_Char*, int,
                                          const XML_Char*, const XML_Char*, const XML_Char*,
                                          const XML_Char*) {
    static_cast<XmlReader*>(self)->fail();
  }
  static void XMLCALL onSkippedEntity(void* self, const XML_Char*, int) {
    static_cast<XmlReader*>(self)->fail();
  }

  void start(Element element);
  void end();
  std::optional<std::uint32_t> addScalar(Element element);
  std::uint32_t addContainer(const Frame& frame);
  void fail();
  void stop();

  XML_Parser parser_ = nullptr;
  DocumentBuilder builder_;
  std::vector<Frame> stack_;
  std::vector<std::uint32_t> members_;  // of every open container, the innermost last
  std::string text_;                    // of the open text element
  std::size_t openContainers_ = 0;
  std::optional<std::uint32_t> root_;
  bool stopped_ = false;  // expat may still call a handler or two after XML_StopParser
  bool failed_ = false;
  std::exception_ptr pending_;  // thrown in a handler, for read to throw again
};

void XmlReader::stop() {
  stopped_ = true;
  XML_StopParser(parser_, XML_FALSE);
}

void XmlReader::fail() {
  failed_ = true;
  stop();
}

// start and end run only through guarded, which looks at stopped_ first.
void XmlReader::start(Element element) {
  if (element == Element::kUnknown) return fail();
  bool keyPlace = false;
  if (!stack_.empty()) {
    const Frame& parent = stack_.back();
    if (!isContainer(parent.element) || element == Element::kPlist) return fail();
    std::size_t siblings = members_.size() - parent.firstMember;
    if (parent.element == Element::kPlist && siblings != 0) return fail();
    keyPlace = parent.element == Element::kDict && siblings % 2 == 0;
  }
  if (keyPlace != (element == Element::kKey)) return fail();
  if (element == Element::kDict || element == Element::kArray) {
    if (++openContainers_ > kMaxNesting) return fail();
  } else if (element != Element::kPlist) {
    text_.clear();
    XML_SetCharacterDataHandler(parser_, &onElementText);
  }
  stack_.push_back({element, static_cast<std::uint32_t>(members_.size())});
}

std::optional<std::uint32_t> XmlReader::addScalar(Element element) {
  switch (element) {
    case Element::kKey:
    case Element::kString:
      return builder_.addString(text_);
    case Element::kInteger:
      if (std::optional<Integer> integer = parseInteger(text_))
        return builder_.addInteger(*integer);
      return std::nullopt;
    case Element::kReal:
      if (std::optional<double> real = parseReal(text_)) return builder_.addReal(*real);
      return std::nullopt;
    case Element::kDate:
      if (std::optional<double> date = parseDate(text_)) return builder_.addDate(*date);
      return std::nullopt;
    case Element::kData:
      if (decodeBase64InPlace(text_)) return builder_.addData(text_);
      return std::nullopt;
    case Element::kTrue:
    case Element::kFalse:
      if (text_.empty()) return builder_.addBoolean(element == Element::kTrue);
      return std::nullopt;
    default:
      return std::nullopt;
  }
}

std::uint32_t XmlReader::addContainer(const Frame& frame) {
  std::span<const std::uint32_t> members = std::span(members_).subspan(frame.firstMember);
  if (frame.element == Element::kArray) return builder_.addArray(members);
  // {"CF$UID": <integer>} stands for a UID when the integer fits in 32 bits.
  if (frame.firstKeyIsUid && members.size() == 2) {
    const Node& value = builder_.node(members[1]);
    if (value.kind == Kind::kInteger && !value.flag && value.value() <= UINT32_MAX) {
      return builder_.addUid(value.value());
    }
  }
  return builder_.addDictionary(members, DuplicateKeys::kLastWins);
}

void XmlReader::end() {
  Frame frame = stack_.back();
  stack_.pop_back();
  if (!isContainer(frame.element)) XML_SetCharacterDataHandler(parser_, &onContainerText);
  std::size_t memberCount = members_.size() - frame.firstMember;
  std::optional<std::uint32_t> index;
  switch (frame.element) {
    case Element::kPlist:
      if (memberCount == 1) index = members_.back();
      break;
    case Element::kDict:
    case Element::kArray:
      if (frame.element == Element::kArray || memberCount % 2 == 0) index = addContainer(frame);
      --openContainers_;
      break;
    case Element::kKey:
      stack_.back().firstKeyIsUid =
          members_.size() == stack_.back().firstMember && text_ == std::string_view("CF$UID");
      index = addScalar(frame.element);
      break;
    default:
      index = addScalar(frame.element);
      break;
  }
  if (!index) return fail();
  members_.resize(frame.firstMember);
  if (stack_.empty()) {
    // The answer is complete: whatever follows the root element is not looked at.
    root_ = *index;
    return stop();
  }
  members_.push_back(*index);
}

std::optional<Value> XmlReader::read(std::string_view bytes) {
  // XML_Parse takes an int length; larger inputs hold no property list anyway.
  static_assert(kMaxInputSize - 1 <= static_cast<std::size_t>(std::numeric_limits<int>::max()));
  if (bytes.size() >= kMaxInputSize) return std::nullopt;
  std::unique_ptr<XML_ParserStruct, decltype(&XML_ParserFree)> parser(
      XML_ParserCreate_MM(nullptr, &kMemorySuite, nullptr), &XML_ParserFree);
  if (!parser) throw std::bad_alloc();
  parser_ = parser.get();
  // Room for a typical document of this size up front: growing by copies touches every page twice.
  builder_.reserve(bytes.size() / 16, bytes.size() / 16, bytes.size() / 3);
  XML_SetUserData(parser_, this);
  XML_SetElementHandler(parser_, &onStart, &onEnd);
  XML_SetCharacterDataHandler(parser_, &onContainerText);
  // Only the predefined entities and character references are allowed: every declared entity is
  // refused, and a reference expat cannot resolve (with an unread external subset) fails.
  XML_SetEntityDeclHandler(parser_, &onEntityDeclaration);
  XML_SetSkippedEntityHandler(parser_, &onSkippedEntity);
  XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
  // Fed in slices, so that expat keeps a copy of a slice's unfinished tail only, not of the whole
  // input. An error status needs no look of its own: stopping at the end of the root reports one
  // too, and any other error leaves the root unfinished.
  constexpr std::size_t kSlice = 256 * 1024;
  for (std::size_t offset = 0; offset < bytes.size() && !stopped_; offset += kSlice) {
    std::size_t length = std::min(kSlice, bytes.size() - offset);
    bool last = offset + length == bytes.size();
    if (XML_Parse(parser_, bytes.data() + offset, static_cast<int>(length),
                  last ? XML_TRUE : XML_FALSE) != XML_STATUS_OK) {
      break;
    }
  }
  // Memory that ran out is no verdict on the bytes: it must not read as "not XML".
  if (pending_) std::rethrow_exception(pending_);
  if (XML_GetErrorCode(parser_) == XML_ERROR_NO_MEMORY) throw std::bad_alloc();
  parser_ = nullptr;
  if (failed_ || !root_) return std::nullopt;
  return std::move(builder_).finish(*root_);
}

}  // namespace

std::optional<Value> parseXml(std::string_view bytes) { return XmlReader().read(bytes); }

}  // namespace tolvane::plist
