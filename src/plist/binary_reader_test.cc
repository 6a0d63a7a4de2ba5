#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "plist/describe.h"
#include "plist/readers.h"

namespace tolvane::plist {
namespace {

constexpr std::uint64_t kOwnOffset = UINT64_MAX;

// One object of a test file: its own bytes, then references to other objects by index, written as
// wide as the file's references are. An alias has no bytes: its offset-table entry gives the
// offset of an earlier object, or `shift` bytes past it.
struct Object {
  std::string bytes;
  std::vector<std::uint64_t> references;
  std::uint64_t aliasOf = kOwnOffset;
  std::uint64_t shift = 0;
};

std::string bytesOf(std::initializer_list<int> bytes) {
  std::string out;
  for (int byte : bytes) out += static_cast<char>(byte);
  return out;
}

void appendBigEndian(std::string& out, std::uint64_t value, std::size_t width) {
  // Shifting a 64-bit value by 64 bits or more is undefined, so positions from the ninth byte up
  // are written as zero. The tests that ask for 9-byte widths depend on this: value 1 then gives
  // eight zero bytes and 01.
  for (std::size_t i = width; i-- > 0;) out += static_cast<char>(i < 8 ? value >> (8 * i) : 0);
}

// The fewest bytes that hold `value`: 1 for 0 and for 255, 2 for 256. The limit of 8 is tested
// before the shift, which could otherwise reach 64 bits.
std::size_t widthFor(std::uint64_t value) {
  std::size_t width = 1;
  while (width < 8 && value >> (8 * width) != 0) ++width;
  return width;
}

// A marker of `type` with `count`, through a following integer object when it does not fit.
std::string head(int type, std::uint64_t count) {
  // 15 itself does not fit inline, because a low nibble of 15 announces a following integer
  // object.
  if (count < 15) return bytesOf({type << 4 | static_cast<int>(count)});
  std::string out = bytesOf({type << 4 | 0xF});
  // Integer objects come only in power-of-two widths, so 65536, which needs 3 bytes, is stored in
  // 4. The marker holds the exponent of the width, here 2, giving 0x12.
  const std::size_t width = std::bit_ceil(widthFor(count));
  out += static_cast<char>(0x10 | std::countr_zero(width));
  appendBigEndian(out, count, width);
  return out;
}

Object raw(std::initializer_list<int> bytes) { return {bytesOf(bytes), {}}; }
Object ascii(std::string_view text) { return {head(0x5, text.size()) + std::string(text), {}}; }
Object array(std::vector<std::uint64_t> elements) {
  return {head(0xA, elements.size()), std::move(elements)};
}
Object set(std::vector<std::uint64_t> elements) {
  return {head(0xC, elements.size()), std::move(elements)};
}
Object dictionary(std::vector<std::uint64_t> keys, const std::vector<std::uint64_t>& values) {
  Object object{head(0xD, keys.size()), std::move(keys)};
  object.references.insert(object.references.end(), values.begin(), values.end());
  return object;
}
Object integer(std::uint8_t value) { return raw({0x10, value}); }
Object alias(std::uint64_t object, std::uint64_t shift = 0) { return {{}, {}, object, shift}; }

// Widths of references and offsets in a file; 0 picks the smallest that fits.
struct Widths {
  std::size_t reference = 0;
  std::size_t offset = 0;
};

// A whole file: header, objects in order, offset table, trailer.
std::string bplist(const std::vector<Object>& objects, std::uint64_t top = 0, Widths widths = {}) {
  const std::size_t referenceSize =
      widths.reference != 0 ? widths.reference : widthFor(objects.size() - 1);
  std::string out = "bplist00";
  std::vector<std::uint64_t> offsets;
  for (const Object& object : objects) {
    if (object.aliasOf != kOwnOffset) {
      offsets.push_back(offsets[object.aliasOf] + object.shift);
      continue;
    }
    offsets.push_back(out.size());
    out += object.bytes;
    for (std::uint64_t reference : object.references) {
      appendBigEndian(out, reference, referenceSize);
    }
  }
  const std::uint64_t tableStart = out.size();
  const std::size_t offsetSize = widths.offset != 0 ? widths.offset : widthFor(tableStart - 1);
  for (std::uint64_t offset : offsets) appendBigEndian(out, offset, offsetSize);
  out.append(6, '\0');
  out += static_cast<char>(offsetSize);
  out += static_cast<char>(referenceSize);
  appendBigEndian(out, objects.size(), 8);
  appendBigEndian(out, top, 8);
  appendBigEndian(out, tableStart, 8);
  return out;
}

std::optional<std::string> described(std::string_view file) {
  std::optional<Value> value = parseBinary(file);
  if (!value) return std::nullopt;
  return describe(*value);
}

// Appends `levels` arrays, each holding the next; the innermost holds `innermost`.
std::uint64_t appendNestedArrays(std::vector<Object>& objects, std::size_t levels,
                                 std::vector<std::uint64_t> innermost) {
  const std::uint64_t outermost = objects.size();
  // The argument is evaluated before the push, when the new array's own index is size(), so size()
  // + 1 names the array pushed next. Three levels in an empty list give 0 holding 1, 1 holding 2,
  // and 2 holding `innermost`.
  for (std::size_t level = 1; level <= levels; ++level) {
    objects.push_back(level < levels ? array({objects.size() + 1}) : array(innermost));
  }
  return outermost;
}

constexpr std::nullopt_t kFails = std::nullopt;

struct Case {
  const char* name;
  std::vector<Object> objects;
  std::optional<std::string> expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(described(bplist(c.objects)), c.expected) << c.name;
  }
}

// The offset table follows the object bytes directly, so a value that claims more bytes than its
// row gives must be refused and not borrow from the table. 0x12 with two bytes behind it is such a
// row, since it needs four.
TEST(BinaryReader, Scalars) {
  // Some rows aim at arithmetic. A UTF-16 count of 2^63 units is 2^64 bytes, which wraps to 0 and
  // would pass a check on the product. D83D DE00 becomes 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
  // The 33-bit uid is refused at its fifth byte, when the first four already make 0x01000000.
  expectCases({
      {"null", {raw({0x00})}, "null"},
      {"false", {raw({0x08})}, "false"},
      {"true", {raw({0x09})}, "true"},
      {"fill", {raw({0x0F})}, kFails},
      {"other 0x0n", {raw({0x01})}, kFails},
      {"1-byte integer", {raw({0x10, 0xFF})}, "255"},
      {"2-byte integer is unsigned", {raw({0x11, 0xFF, 0xFE})}, "65534"},
      {"4-byte integer is unsigned", {raw({0x12, 0xFF, 0xFF, 0xFF, 0xFF})}, "4294967295"},
      {"8-byte integer is signed",
       {raw({0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
       "-1"},
      {"8-byte minimum", {raw({0x13, 0x80, 0, 0, 0, 0, 0, 0, 0})}, "-9223372036854775808"},
      {"16-byte integer keeps the low 64 bits",
       {raw({0x14, 0x12, 0x34, 0, 0, 0, 0, 0, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
             0xFF})},
       "18446744073709551615"},
      {"32-byte integer", {raw({0x15, 0x01})}, kFails},
      {"integer cut short by the offset table", {raw({0x12, 0x00, 0x01})}, kFails},
      {"float", {raw({0x22, 0x3F, 0xC0, 0x00, 0x00})}, "real(1.5)"},
      {"double", {raw({0x23, 0xC0, 0x04, 0, 0, 0, 0, 0, 0})}, "real(-2.5)"},
      {"1-byte real", {raw({0x20, 0x01})}, kFails},
      {"16-byte real", {raw({0x24, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0})}, kFails},
      {"date", {raw({0x33, 0x40, 0xF5, 0x18, 0, 0, 0, 0, 0})}, "date(86400)"},
      {"date marker 0x32", {raw({0x32, 0x40, 0xF5, 0x18, 0, 0, 0, 0, 0})}, kFails},
      {"data", {raw({0x43, 0x00, 0x01, 0xFE})}, "data(0001fe)"},
      {"empty data", {raw({0x40})}, "data()"},
      {"data with a 2-byte count", {raw({0x4F, 0x11, 0x00, 0x03, 'a', 'b', 'c'})}, "data(616263)"},
      {"data longer than the object area", {raw({0x45, 1, 2, 3, 4})}, kFails},
      {"ascii", {ascii("Tolvane")}, "\"Tolvane\""},
      {"ascii of 15 or more bytes", {ascii("0123456789abcdef")}, "\"0123456789abcdef\""},
      {"bytes from 0x80 are U+0080 to U+00FF",
       {raw({0x53, 'c', 0xE9, 0xFF})},
       "\"c\xC3\xA9\xC3\xBF\""},
      {"ascii keeps NUL", {raw({0x52, 'a', 0x00})}, "\"a\\x00\""},
      {"utf-16", {raw({0x62, 0x00, 'A', 0x27, 0x13})}, "\"A\xE2\x9C\x93\""},
      {"utf-16 surrogate pair", {raw({0x62, 0xD8, 0x3D, 0xDE, 0x00})}, "\"\xF0\x9F\x98\x80\""},
      {"unpaired high surrogate at the end",
       {raw({0x62, 0x00, 'a', 0xD8, 0x3D})},
       "\"a\xEF\xBF\xBD\""},
      {"high surrogate before no low one",
       {raw({0x62, 0xD8, 0x3D, 0x00, 'b'})},
       "\"\xEF\xBF\xBD"
       "b\""},
      {"low surrogate first",
       {raw({0x62, 0xDE, 0x00, 0xD8, 0x3D})},
       "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
      {"unpaired high surrogate before bytes that look like a low one",
       {array({1}), raw({0x61, 0xD8, 0x3D}), raw({0xDC, 0x00})},
       "[\"\xEF\xBF\xBD\"]"},
      {"utf-16 count is in units", {raw({0x62, 0x00, 'a', 0x00})}, kFails},
      {"uid of one byte", {raw({0x80, 0x05})}, "uid(5)"},
      {"uid of 32 bits", {raw({0x83, 0xFF, 0xFF, 0xFF, 0xFF})}, "uid(4294967295)"},
      {"wide uid holding 32 bits",
       {raw({0x87, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF})},
       "uid(4294967295)"},
      {"uid of 33 bits", {raw({0x84, 0x01, 0, 0, 0, 0})}, kFails},
      {"uid cut short", {raw({0x81, 0x01})}, kFails},
      {"0x7n", {raw({0x70})}, kFails},
      {"0x9n", {raw({0x90})}, kFails},
      {"0xBn", {raw({0xB0})}, kFails},
      {"0xEn", {raw({0xE0})}, kFails},
      {"0xFn", {raw({0xF0})}, kFails},
      {"count through no integer", {raw({0x4F, 0x20, 0x01, 'a'})}, kFails},
      {"negative count",
       {raw({0x4F, 0x13, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 'a'})},
       kFails},
      {"huge data", {raw({0x4F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, kFails},
      {"huge utf-16", {raw({0x6F, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})}, kFails},
      {"utf-16 count whose size in bytes wraps round",
       {raw({0x6F, 0x14, 0, 0, 0, 0, 0, 0, 0, 0, 0x80, 0, 0, 0, 0, 0, 0, 0})},
       kFails},
  });
}

// An array holding itself meets its own index while still open and fails; an empty array listed
// twice is closed by the second visit, so its node is reused. Reuse takes its own path through
// visit, which is why one row reads an array as an element first and then tries it as a key.
TEST(BinaryReader, Containers) {
  expectCases({
      {"array", {array({1, 2}), ascii("a"), integer(7)}, "[\"a\", 7]"},
      {"empty array", {array({})}, "[]"},
      {"set reads as an array", {set({1, 1}), integer(7)}, "[7, 7]"},
      {"15 elements",
       {array(std::vector<std::uint64_t>(15, 1)), integer(1)},
       "[1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1]"},
      {"dictionary",
       {dictionary({1, 2}, {3, 4}), ascii("b"), ascii("a"), integer(1), integer(2)},
       "{\"a\": 2, \"b\": 1}"},
      {"empty dictionary", {dictionary({}, {})}, "{}"},
      {"integer key", {dictionary({1}, {2}), integer(1), ascii("a")}, "{1: \"a\"}"},
      {"integer key nested",
       {array({1}), dictionary({2}, {3}), integer(1), ascii("a")},
       "[{1: \"a\"}]"},
      {"keys of other kinds",
       {dictionary({1, 2, 3}, {4, 4, 4}), raw({0x00}), raw({0x80, 0x02}), raw({0x41, 0x7F}),
        integer(0)},
       "{data(7f): 0, null: 0, uid(2): 0}"},
      {"array key", {dictionary({1}, {2}), array({}), ascii("v")}, kFails},
      {"set key", {dictionary({1}, {2}), set({}), ascii("v")}, kFails},
      {"dictionary key", {dictionary({1}, {2}), dictionary({}, {}), ascii("v")}, kFails},
      {"array key seen before", {array({1, 2}), array({}), dictionary({1}, {1})}, kFails},
      {"duplicate keys: first wins",
       {dictionary({1, 2}, {3, 4}), ascii("a"), ascii("a"), integer(1), integer(2)},
       "{\"a\": 1}"},
      {"one key object twice",
       {dictionary({1, 1}, {2, 3}), ascii("a"), integer(1), integer(2)},
       "{\"a\": 1}"},
      {"one empty array twice is no cycle", {array({1, 1}), array({})}, "[[], []]"},
      {"array holding itself", {array({0})}, kFails},
      {"set holding itself", {set({1, 0}), integer(1)}, kFails},
      {"dictionary holding itself", {dictionary({1}, {0}), ascii("k")}, kFails},
      {"itself as its key", {dictionary({0}, {1}), ascii("v")}, kFails},
      {"cycle through two levels",
       {array({1}), dictionary({2}, {3}), ascii("k"), array({0})},
       kFails},
      {"reference past the objects", {array({2}), integer(1)}, kFails},
      {"references cut short by the offset table", {raw({0xA3, 0x00, 0x00})}, kFails},
      {"huge array", {raw({0xAF, 0x13, 0x40, 0, 0, 0, 0, 0, 0, 0})}, kFails},
      {"huge dictionary",
       {raw({0xDF, 0x13, 0x7F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF})},
       kFails},
  });
}

TEST(BinaryReader, OnlyObjectsReachableFromTheTopAreRead) {
  // Marker 0x70 would fail if it were parsed, so success here shows that object 1 was left alone.
  EXPECT_EQ(described(bplist({array({}), raw({0x70})})), "[]");
  EXPECT_EQ(described(bplist({array({}), ascii("x"), array({})}, 1)), "\"x\"");
}

// The file for the trailer cases: ["a", 7], in 50 bytes, its offset table at 15.
const std::string kSmallFile = bplist({array({1, 2}), ascii("a"), integer(7)});
// Where the trailer starts: 8 header bytes, 3 + 2 + 2 of objects and 3 one-byte offsets make 18.
// Within it the offset width is at 6, the reference width at 7, the object count at 8, the top
// object at 16 and the table start at 24.
constexpr std::size_t kTrailer = 50 - 32;

// Overwrites big-endian bytes without changing the length, so the other fields stay where they
// are. The whole field must lie within `file`.
void setField(std::string& file, std::size_t at, std::size_t width, std::uint64_t value) {
  for (std::size_t i = 0; i < width; ++i) {
    file[at + i] = static_cast<char>(value >> (8 * (width - 1 - i)));
  }
}

TEST(BinaryReader, Trailer) {
  // The rows below use fixed positions in this file, so a change in its size has to stop the test
  // here.
  ASSERT_EQ(kSmallFile.size(), 50u);
  ASSERT_EQ(described(kSmallFile), "[\"a\", 7]");
  struct Change {
    const char* name;
    std::function<void(std::string&)> change;
    std::optional<std::string> expected;
  };
  // Offsets sit in bytes 15 to 17, so f[15 + 2] is that of object 2. The values 7 and 15 lie just
  // outside the accepted range of 8 to 14. A table start of 14 or 16 makes the table 4 or 2 bytes
  // long, against three objects.
  const std::vector<Change> changes = {
      {"other header", [](std::string& f) { f[7] = '1'; }, kFails},
      {"offset size 0", [](std::string& f) { setField(f, kTrailer + 6, 1, 0); }, kFails},
      {"offset size 9", [](std::string& f) { setField(f, kTrailer + 6, 1, 9); }, kFails},
      {"offset size beyond the table", [](std::string& f) { setField(f, kTrailer + 6, 1, 2); },
       kFails},
      {"reference size 0", [](std::string& f) { setField(f, kTrailer + 7, 1, 0); }, kFails},
      {"reference size 9", [](std::string& f) { setField(f, kTrailer + 7, 1, 9); }, kFails},
      {"no objects", [](std::string& f) { setField(f, kTrailer + 8, 8, 0); }, kFails},
      {"no objects and an empty table",
       [](std::string& f) {
         // Count and table now agree on zero objects, so only the check that the top object lies
         // below the count can refuse the file: 0 is not below 0.
         setField(f, kTrailer + 8, 8, 0);
         setField(f, kTrailer + 16, 8, 0);
         setField(f, kTrailer + 24, 8, kTrailer);
       },
       kFails},
      {"one object more than the table holds",
       [](std::string& f) { setField(f, kTrailer + 8, 8, 4); }, kFails},
      {"one object fewer than the table holds",
       [](std::string& f) { setField(f, kTrailer + 8, 8, 2); }, kFails},
      {"object count overflowing the table size",
       [](std::string& f) { setField(f, kTrailer + 8, 8, (1ULL << 63) + 3); }, kFails},
      {"another top object", [](std::string& f) { setField(f, kTrailer + 16, 8, 2); }, "7"},
      {"top object past the objects", [](std::string& f) { setField(f, kTrailer + 16, 8, 3); },
       kFails},
      {"top object at 2^64-1", [](std::string& f) { setField(f, kTrailer + 16, 8, ~0ULL); },
       kFails},
      {"table inside the header", [](std::string& f) { setField(f, kTrailer + 24, 8, 8); }, kFails},
      {"table a byte early", [](std::string& f) { setField(f, kTrailer + 24, 8, 14); }, kFails},
      {"table a byte late", [](std::string& f) { setField(f, kTrailer + 24, 8, 16); }, kFails},
      {"table past the trailer, its size wrapping round to the count",
       [](std::string& f) {
         // In 64 bits 18 - 19 wraps to 2^64 - 1, the count set here, so the size comparison alone
         // would pass. The check that the table does not start after the trailer has to catch it.
         setField(f, kTrailer + 8, 8, ~0ULL);
         setField(f, kTrailer + 24, 8, kTrailer + 1);
       },
       kFails},
      {"table past the end", [](std::string& f) { setField(f, kTrailer + 24, 8, ~0ULL); }, kFails},
      {"a byte between table and trailer",
       [](std::string& f) { f.insert(f.begin() + kTrailer, '\0'); }, kFails},
      {"a byte after the trailer", [](std::string& f) { f += '\0'; }, kFails},
      {"an unused byte before the table",
       [](std::string& f) {
         // The inserted byte moves table and trailer up by one, hence the extra 1 in the position
         // and 16 as the table start. The objects keep their offsets, and the gap after them is
         // accepted.
         f.insert(f.begin() + 15, '\xFF');
         setField(f, kTrailer + 1 + 24, 8, 16);
       },
       "[\"a\", 7]"},
      {"offset inside the header", [](std::string& f) { f[15 + 2] = 7; }, kFails},
      {"offset at the table", [](std::string& f) { f[15 + 2] = 15; }, kFails},
      {"offset of an unreachable object at the table",
       [](std::string& f) {
         // With "a" on top, object 2 is not reached, yet its offset still counts, because the
         // whole table is validated before any object is read.
         setField(f, kTrailer + 16, 8, 1);
         f[15 + 2] = 15;
       },
       kFails},
  };
  for (const Change& c : changes) {
    std::string file = kSmallFile;
    c.change(file);
    EXPECT_EQ(described(file), c.expected) << c.name;
  }
  EXPECT_EQ(described(""), kFails);

  // References and offsets may be up to 8 bytes wide.
  const std::vector<Object> objects = {array({1}), integer(7)};
  EXPECT_EQ(described(bplist(objects, 0, {.reference = 8, .offset = 8})), "[7]");
  // bplist writes a consistent file at width 9 too, so these refusals come from the limit of 8 and
  // not from a broken layout.
  EXPECT_EQ(described(bplist(objects, 0, {.reference = 9})), kFails);
  EXPECT_EQ(described(bplist(objects, 0, {.offset = 9})), kFails);

  // A table of 3 bytes holds one 2-byte offset and a byte too many.
  std::string file = bplist({integer(7)}, 0, {.offset = 2});
  EXPECT_EQ(described(file), "7");
  // The table start stays put, so the table grows to 3 bytes. 3 / 2 still gives the right count of
  // 1, and only the remainder shows the extra byte.
  file.insert(file.end() - 32, '\0');
  EXPECT_EQ(described(file), kFails);
  EXPECT_EQ(described(kSmallFile.substr(0, 8)), kFails);
}

TEST(BinaryReader, SharedObjectsAreReadOnce) {
  // Each level holds the one below twice: 2^60 paths, which only a reader that parses every object
  // once gets through.
  for (bool dictionaries : {false, true}) {
    std::vector<Object> objects = {ascii("leaf"), ascii("key"), ascii("other")};
    // Grows the list from 3 objects to 63, which makes 60 levels. `below` is 0, the leaf, for the
    // first level and the level just pushed for each later one.
    for (std::uint64_t below = 0; objects.size() < 63; below = objects.size() - 1) {
      objects.push_back(dictionaries ? dictionary({1, 2}, {below, below}) : array({below, below}));
    }
    std::optional<Value> root = parseBinary(bplist(objects, objects.size() - 1));
    ASSERT_TRUE(root.has_value());
    Value at = *root;
    for (int level = 0; level < 60; ++level) {
      ASSERT_EQ(at.size(), 2u);
      // Goes down through the second member, the one resolved from an object already parsed, so a
      // wrong node recorded for reuse would show up here.
      at = dictionaries ? at.value(1) : at.element(1);
    }
    EXPECT_EQ(at.asString(), "leaf");
  }
}

TEST(BinaryReader, TableEntriesWithOneOffsetAreOneObject) {
  expectCases({
      {"alias of a string", {array({1, 2}), ascii("s"), alias(1)}, "[\"s\", \"s\"]"},
      {"alias of the top object's element",
       {dictionary({1, 3}, {2, 4}), ascii("a"), ascii("v"), alias(1), alias(2)},
       "{\"a\": \"v\"}"},
      {"alias of an empty array twice", {array({2, 3}), array({}), alias(1), alias(1)}, "[[], []]"},
      {"alias of an array as a key", {dictionary({2}, {1}), array({}), alias(1)}, kFails},
      {"array holding an alias of itself", {array({1}), alias(0)}, kFails},
      {"dictionary keyed by an alias of itself",
       {dictionary({1}, {2}), alias(0), ascii("v")},
       kFails},
      {"cycle through an alias two levels down", {array({1}), array({2}), alias(0)}, kFails},
      {"alias of an object no reference reaches",
       {array({3}), ascii("unread"), raw({0x70}), alias(1)},
       "[\"unread\"]"},
  });
}

TEST(BinaryReader, ObjectsThatOverlapReadNoMoreBytesThanTheFileHolds) {
  // "abcdefRx", whose 'R' (0x52) starts "xy" in the bytes after it.
  expectCases(
      {{"a string inside another's bytes",
        {array({1, 2}), raw({0x58, 'a', 'b', 'c', 'd', 'e', 'f', 0x52, 'x', 'y'}), alias(1, 7)},
        "[\"abcdefRx\", \"xy\"]"}});

  // A run of '^' (0x5E, a string of 14 bytes) read from each of its first bytes: every string but
  // the first claims bytes another already took, and only one fits in the file with the others.
  for (std::uint64_t strings : {1u, 2u, 30u}) {
    std::vector<Object> objects = {{}, {std::string(strings + 14, '^'), {}}};
    std::vector<std::uint64_t> elements;
    for (std::uint64_t i = 0; i < strings; ++i) {
      elements.push_back(objects.size());
      objects.push_back(alias(1, i));
    }
    objects[0] = array(elements);
    EXPECT_EQ(parseBinary(bplist(objects)).has_value(), strings == 1) << strings;
  }
}

TEST(BinaryReader, ManyAliasesOfOneLargeStringCostItsSizeOnce) {
  // 2,500 table entries of one 100 KB string, and the version reached through aliases of its key
  // and value: read entry by entry, this would copy 250 MB and pass 2^32 bytes at 43,000 entries.
  const std::string text(100'000, 'x');
  std::vector<Object> objects = {dictionary({6, 4}, {7, 5}),
                                 ascii("CFBundleVersion"),
                                 ascii("2.1 (42)"),
                                 ascii(text),
                                 ascii("Payload"),
                                 {},
                                 alias(1),
                                 alias(2)};
  std::vector<std::uint64_t> payload;
  for (int i = 0; i < 2'500; ++i) {
    payload.push_back(objects.size());
    objects.push_back(alias(3));
  }
  objects[5] = array(payload);
  std::optional<Value> root = parseBinary(bplist(objects));
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(root->find("CFBundleVersion")->asString(), "2.1 (42)");
  Value strings = *root->find("Payload");
  ASSERT_EQ(strings.size(), 2'500u);
  for (std::size_t i = 0; i < strings.size(); ++i) {
    // One object: every element's bytes are the same bytes.
    ASSERT_EQ(strings.element(i).asString()->data(), strings.element(0).asString()->data()) << i;
  }
  EXPECT_EQ(strings.element(0).asString(), text);
}

TEST(BinaryReader, Nesting) {
  for (std::size_t levels : {512u, 513u}) {
    std::vector<Object> objects;
    appendNestedArrays(objects, levels, {levels});  // the innermost holds a scalar, no level
    // The arrays took indices 0 to levels - 1, so this integer gets index `levels`, the one the
    // innermost array already refers to.
    objects.push_back(integer(1));
    EXPECT_EQ(parseBinary(bplist(objects)).has_value(), levels <= 512) << levels;
  }

  // A subtree 500 deep read first near the top, then met again under `wrappers` more levels.
  for (std::size_t wrappers : {11u, 12u}) {
    std::vector<Object> objects = {integer(1)};
    std::uint64_t shared = appendNestedArrays(objects, 500, {0});
    std::uint64_t wrapped = appendNestedArrays(objects, wrappers, {shared});
    // The direct reference comes first, so the subtree is parsed near the top and its height of
    // 500 recorded. At the second meeting only that height reveals the real depth: 1 + 11 + 500 =
    // 512 passes and 1 + 12 + 500 = 513 does not.
    objects.push_back(array({shared, wrapped}));
    EXPECT_EQ(parseBinary(bplist(objects, objects.size() - 1)).has_value(),
              1 + wrappers + 500 <= 512)
        << wrappers;
  }

  std::vector<Object> objects;
  // The parser keeps open containers in a vector, not on the call stack, and stops at the nesting
  // limit, so even this depth ends in an ordinary refusal.
  appendNestedArrays(objects, 100'000, {});
  EXPECT_FALSE(parseBinary(bplist(objects)).has_value());
}

// Written by Python's plistlib (fmt=FMT_BINARY).
const std::string kBundleFile(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd4\x01\x02\x03\x04\x05\x06\x07\x08\x5f\x10\x12\x43\x46\x42"
    "\x75\x6e\x64\x6c\x65\x49\x64\x65\x6e\x74\x69\x66\x69\x65\x72\x5f\x10\x1a\x43\x46\x42\x75\x6e"
    "\x64\x6c\x65\x53\x68\x6f\x72\x74\x56\x65\x72\x73\x69\x6f\x6e\x53\x74\x72\x69\x6e\x67\x55\x45"
    "\x6d\x70\x74\x79\x54\x54\x61\x67\x73\x5f\x10\x13\x6f\x72\x67\x2e\x65\x78\x61\x6d\x70\x6c\x65"
    "\x2e\x74\x6f\x6c\x76\x61\x6e\x65\x55\x32\x2e\x34\x2e\x31\xd0\xa3\x09\x0a\x09\x51\x61\x51\x62"
    "\x08\x11\x26\x43\x49\x4e\x64\x6a\x6b\x6f\x71\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00"
    "\x00\x00\x00\x0b\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x73",
    158);
// The length is given because the bytes include zeros, at which a constructor taking only the
// pointer would stop. It has to change together with the literal.
const std::string kKindsFile(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xd8\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x15\x16\x17"
    "\x18\x19\x54\x64\x61\x74\x61\x54\x64\x61\x74\x65\x54\x69\x6e\x74\x73\x52\x6e\x6f\x54\x72\x65"
    "\x61\x6c\x54\x74\x65\x78\x74\x53\x75\x69\x64\x53\x79\x65\x73\x43\x00\x01\xfe\x33\x40\xf5\x18"
    "\x00\x00\x00\x00\x00\xa9\x0c\x0d\x0e\x0f\x10\x11\x12\x13\x14\x10\x00\x10\xff\x11\x01\x00\x12"
    "\x00\x01\x00\x00\x13\x00\x00\x00\x01\x00\x00\x00\x00\x13\xff\xff\xff\xff\xff\xff\xff\xff\x13"
    "\x80\x00\x00\x00\x00\x00\x00\x00\x13\x7f\xff\xff\xff\xff\xff\xff\xff\x14\x00\x00\x00\x00\x00"
    "\x00\x00\x00\xff\xff\xff\xff\xff\xff\xff\xff\x08\x23\x3f\xb9\x99\x99\x99\x99\x99\x9a\x6a\x00"
    "\x6e\x00\x61\x00\xef\x00\x76\x00\x65\x00\x20\x27\x13\x00\x20\xd8\x3d\xde\x00\x80\x05\x09\x08"
    "\x19\x1e\x23\x28\x2b\x30\x35\x39\x3d\x41\x4a\x54\x56\x58\x5b\x60\x69\x72\x7b\x84\x95\x96\x9f"
    "\xb4\xb6\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x1a\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xb7",
    241);
const std::string kLongArrayFile(
    "\x62\x70\x6c\x69\x73\x74\x30\x30\xaf\x10\x10\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"
    "\x0d\x0e\x0f\x0f\x10\x00\x10\x01\x10\x02\x10\x03\x10\x04\x10\x05\x10\x06\x10\x07\x10\x08\x10"
    "\x09\x10\x0a\x10\x0b\x10\x0c\x10\x0d\x5f\x10\x14\x73\x73\x73\x73\x73\x73\x73\x73\x73\x73\x73"
    "\x73\x73\x73\x73\x73\x73\x73\x73\x73\x08\x1b\x1d\x1f\x21\x23\x25\x27\x29\x2b\x2d\x2f\x31\x33"
    "\x35\x37\x00\x00\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x10\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x4e",
    126);

// bplist and the parser could share a mistaken idea of the format; files from a separate writer
// check the parser without that helper.
TEST(BinaryReader, FilesFromAnotherWriter) {
  const struct {
    const std::string& file;
    const char* expected;
  } cases[] = {
      {kBundleFile,
       "{\"CFBundleIdentifier\": \"org.example.tolvane\", \"CFBundleShortVersionString\": "
       "\"2.4.1\", \"Empty\": {}, \"Tags\": [\"a\", \"b\", \"a\"]}"},
      {kKindsFile,
       "{\"data\": data(0001fe), \"date\": date(86400), \"ints\": [0, 255, 256, 65536, "
       "4294967296, -1, -9223372036854775808, 9223372036854775807, 18446744073709551615], "
       "\"no\": false, \"real\": real(0.10000000000000001), "
       "\"text\": \"na\xC3\xAFve \xE2\x9C\x93 \xF0\x9F\x98\x80\", \"uid\": uid(5), \"yes\": true}"},
      {kLongArrayFile,
       "[0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, \"ssssssssssssssssssss\", "
       "\"ssssssssssssssssssss\"]"},
  };
  for (const auto& c : cases) EXPECT_EQ(described(c.file), c.expected);
}

TEST(BinaryReader, DamagedFilesFailCleanly) {
  // Every prefix cuts the trailer off; every single-byte change must be read or refused safely.
  for (const std::string* file : {&kKindsFile, &kSmallFile}) {
    for (std::size_t size = 0; size < file->size(); ++size) {
      EXPECT_FALSE(parseBinary(file->substr(0, size)).has_value()) << size;
    }
    for (std::size_t at = 0; at < file->size(); ++at) {
      for (char byte : {'\x00', '\x0F', '\x7F', '\xFF'}) {
        std::string damaged = *file;
        damaged[at] = byte;
        // Some changes leave a readable file, so neither outcome is asserted. Describing the value
        // walks what the parser built, where a bad node index could show itself as a crash or a
        // sanitizer report.
        if (std::optional<Value> value = parseBinary(damaged)) describe(*value);
      }
    }
  }
}

}  // namespace
}  // namespace tolvane::plist
