#include "plist/plist.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "plist/describe.h"

namespace tolvane::plist {
namespace {

using namespace std::string_literals;

// The integer 42 in the binary format: signature, one object, its offset, and the trailer.
const std::string kBinary42 =
    "bplist00"
    "\x10\x2a"
    "\x08"
    "\0\0\0\0\0\0\x01\x01"
    "\0\0\0\0\0\0\0\x01"
    "\0\0\0\0\0\0\0\0"
    "\0\0\0\0\0\0\0\x0a"s;

const std::string kXmlPlist =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<plist version=\"1.0\"><dict><key>a</key><integer>1</integer></dict></plist>\n";

// The ASCII `text` in UTF-16 with a byte order mark, little- or big-endian.
std::string utf16(std::string_view text, bool bigEndian) {
  std::string out = bigEndian ? "\xfe\xff" : "\xff\xfe";
  for (char c : text) {
    // The high byte of each unit is zero, so '<' becomes 00 3C big-endian and 3C 00 little-endian.
    // This holds for ASCII only.
    out += bigEndian ? '\0' : c;
    out += bigEndian ? c : '\0';
  }
  return out;
}

std::string describeOrNone(std::string_view bytes) {
  std::optional<Value> value = parsePropertyList(bytes);
  return value ? describe(*value) : "none";
}

// The input is an owning string because the binary and UTF-16 cases contain NUL bytes and several
// cases are joined at run time.
struct Case {
  const char* name;
  std::string input;
  const char* expected;
};

void expectCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    EXPECT_EQ(describeOrNone(c.input), c.expected) << c.name;
  }
}

TEST(ParsePropertyList, RefusesEmptyAndOversizedInput) {
  EXPECT_FALSE(parsePropertyList("").has_value());

  // Memory that faults when touched: the size alone must decide.
  void* reserved =
      mmap(nullptr, kMaxInputSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(reserved, MAP_FAILED);
  // The length is exactly kMaxInputSize, the smallest that is refused. Looking for the signature
  // before checking the size would touch the mapping and kill the process instead of failing this
  // line.
  EXPECT_FALSE(parsePropertyList({static_cast<const char*>(reserved), kMaxInputSize}).has_value());
  munmap(reserved, kMaxInputSize);
}

TEST(ParsePropertyList, PicksTheFormatByContent) {
  expectCases({
      {"binary", kBinary42, "42"},
      {"XML", kXmlPlist, "{\"a\": 1}"},
      {"XML without a declaration", "<plist version=\"1.0\"><integer>7</integer></plist>", "7"},
      {"XML after a UTF-8 byte order mark", "\xef\xbb\xbf" + kXmlPlist, "{\"a\": 1}"},
      {"UTF-16 XML, little-endian",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>x</string></plist>", false),
       "\"x\""},
      {"UTF-16 XML, big-endian",
       utf16("<?xml version=\"1.0\" encoding=\"UTF-16\"?><plist><string>x</string></plist>", true),
       "\"x\""},
      // The text format knows no integers: the same entry reads as a string there.
      {"text", "{ a = 1; }", "{\"a\": \"1\"}"},
      {"strings file", "\"a\" = \"b\";\n", "{\"a\": \"b\"}"},
      {"text data that starts like markup", "<0fbd 77>", "data(0fbd77)"},
      {"text after a comment", "/* <plist> */ (x)", "[\"x\"]"},
      {"text data that looks like an element", "<ab>", "data(ab)"},
      {"XML with a document type", "<!DOCTYPE plist>\n<plist><true/></plist>", "true"},
      {"broken XML after white space", " \n<plist><true/>", "none"},
      {"broken XML with a declaration", "<?xml version=\"1.0\"?><plist><dict>", "none"},
  });
}

// "bplist00" is also a legal unquoted string and a legal key of a strings file, so a failed binary
// read must go on to the other readers.
TEST(ParsePropertyList, BinarySignatureWithoutBinaryFallsBackToTheOtherFormats) {
  std::string brokenTrailer = kBinary42;
  // The last byte goes from 10, just after the signature and the object, to 127 in an input of 43
  // bytes.
  brokenTrailer.back() = '\x7f';  // the offset table past the end
  expectCases({
      {"signature and a letter", "bplist0x", "\"bplist0x\""},
      {"signature alone", "bplist00", "\"bplist00\""},
      {"strings file long enough for a trailer",
       "bplist00 = \"a value long enough to be read as a binary trailer\";",
       "{\"bplist00\": \"a value long enough to be read as a binary trailer\"}"},
      {"binary with a broken trailer", brokenTrailer, "none"},
  });
}

// In both cases the text reader gets as far as a leading string, then meets a byte that is neither
// '=' nor ';' and gives up.
TEST(ParsePropertyList, SignatureCountsOnlyAtTheStart) {
  expectCases({
      {"binary after a space", " " + kBinary42, "none"},
      {"XML after text", "x" + kXmlPlist, "none"},
  });
}

constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15ULL;
constexpr std::uint64_t kTarget = 0x3132333435363738ULL;

// 16-character alphanumeric keys on which a word-at-a-time multiply-xor hash of a string, h = (h ^
// word) * kOdd over its two words from a start of 6 * kOdd, gives one value: each key's second word
// undoes what its first did. Byte j of the product depends on bytes 0 to j of the first word only,
// so the first word is chosen a byte at a time, keeping bytes that leave the second one
// alphanumeric too. What h ^ second word gives is kTarget for every key.
std::vector<std::string> collidingStringKeys(std::size_t count) {
  constexpr std::uint64_t kStart = 6 * kOdd;
  auto alphanumeric = [](unsigned char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  std::vector<std::string> keys;
  std::string key(16, '0');
  std::function<void(int)> extend = [&](int byte) {
    for (int c = 0; c < 256 && keys.size() < count; ++c) {
      if (!alphanumeric(static_cast<unsigned char>(c))) continue;
      key[byte] = static_cast<char>(c);
      std::uint64_t first = 0;
      for (int i = byte; i >= 0; --i) first = first << 8 | static_cast<unsigned char>(key[i]);
      auto second = static_cast<unsigned char>(((kStart ^ first) * kOdd ^ kTarget) >> (8 * byte));
      if (!alphanumeric(second)) continue;
      key[8 + byte] = static_cast<char>(second);
      if (byte == 7) {
        keys.push_back(key);
      } else {
        extend(byte + 1);
      }
    }
  };
  extend(0);
  return keys;
}

std::uint64_t inverseOf(std::uint64_t odd) {
  std::uint64_t inverse = odd;  // right in its low 3 bits; each step doubles that
  for (int i = 0; i < 5; ++i) inverse *= 2 - odd * inverse;
  return inverse;
}

// Reals whose hash, mix(mix(mix(0, 3), 0), bits) put through a 64-bit finaliser, has the same top
// 26 bits and the same low 20: made by running the hash backwards from chosen results.
std::vector<double> collidingRealKeys(std::size_t count) {
  auto unshift = [](std::uint64_t x) { return x ^ x >> 33; };  // its own inverse
  std::vector<double> keys;
  for (std::uint64_t i = 1; i <= count; ++i) {
    std::uint64_t h = std::uint64_t{0x2AAAAAA} << 38 | i << 20 | 0xABCDE;
    h = unshift(unshift(unshift(h) * inverseOf(0xc4ceb9fe1a85ec53ULL)) *
                inverseOf(0xff51afd7ed558ccdULL));
    keys.push_back(std::bit_cast<double>(h * inverseOf(kOdd) ^ 3 * kOdd * kOdd));
  }
  return keys;
}

// A binary file of one dictionary: `keys` (reals) and their values (small integers), with 2-byte
// references and offsets.
std::string binaryDictionary(const std::vector<double>& keys, const std::vector<int>& values) {
  const std::size_t entries = keys.size();
  std::vector<std::string> objects(1, std::string(1, '\xDF') + "\x11" +
                                          static_cast<char>(entries >> 8) +
                                          static_cast<char>(entries));
  for (std::size_t i = 0; i < 2 * entries; ++i) {
    objects[0] += static_cast<char>((i + 1) >> 8);
    objects[0] += static_cast<char>(i + 1);
  }
  for (double key : keys) {
    std::string object = "\x23";
    for (int shift = 56; shift >= 0; shift -= 8) {
      object += static_cast<char>(std::bit_cast<std::uint64_t>(key) >> shift);
    }
    objects.push_back(object);
  }
  for (int value : values) objects.push_back(std::string("\x10") + static_cast<char>(value));
  std::string out = "bplist00";
  std::string table;
  for (const std::string& object : objects) {
    table += static_cast<char>(out.size() >> 8);
    table += static_cast<char>(out.size());
    out += object;
  }
  const std::size_t tableStart = out.size();
  out += table + std::string(6, '\0') + "\x02\x02";
  for (std::uint64_t field : {std::uint64_t{objects.size()}, std::uint64_t{0}, tableStart}) {
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>(field >> shift);
  }
  return out;
}

TEST(ParsePropertyList, KeysBuiltToCollideKeepTheirFormatsAnswer) {
  constexpr std::size_t kKeys = 40;  // enough that duplicates are found by sorting
  const std::vector<std::string> strings = collidingStringKeys(kKeys);
  ASSERT_EQ(strings.size(), kKeys);
  for (const std::string& key : strings) {
    std::uint64_t first, second;
    std::memcpy(&first, key.data(), 8);
    std::memcpy(&second, key.data() + 8, 8);
    ASSERT_EQ((6 * kOdd ^ first) * kOdd ^ second, kTarget) << key;
  }
  const std::vector<double> reals = collidingRealKeys(kKeys);

  // Every key once with its index as value; key 2 again early, while a hash table may still hold
  // the keys, and keys 5, 17 and 5 again at the end, with other values.
  std::vector<std::size_t> order;
  std::vector<int> values;
  for (std::size_t i = 0; i < kKeys; ++i) {
    order.push_back(i);
    values.push_back(static_cast<int>(i));
    if (i == 3) {
      order.push_back(2);
      values.push_back(103);
    }
  }
  order.insert(order.end(), {5, 17, 5});
  values.insert(values.end(), {100, 101, 102});

  std::string xml = "<plist><dict>";
  std::string text = "{";
  std::vector<double> binaryKeys;
  for (std::size_t i = 0; i < order.size(); ++i) {
    xml +=
        "<key>" + strings[order[i]] + "</key><integer>" + std::to_string(values[i]) + "</integer>";
    text += strings[order[i]] + " = " + std::to_string(values[i]) + ";";
    binaryKeys.push_back(reals[order[i]]);
  }
  xml += "</dict></plist>";
  text += "}";

  const struct {
    const char* name;
    std::string file;
    bool lastWins;
  } formats[] = {
      {"binary", binaryDictionary(binaryKeys, values), false},
      {"XML", xml, true},
      {"text", text, true},
  };
  for (const auto& format : formats) {
    std::optional<Value> root = parsePropertyList(format.file);
    ASSERT_TRUE(root.has_value()) << format.name;
    ASSERT_EQ(root->size(), kKeys) << format.name;
    for (std::size_t i = 0; i < kKeys; ++i) {
      Value key = root->key(i);
      if (key.kind() == Kind::kReal) {
        EXPECT_EQ(std::bit_cast<std::uint64_t>(*key.asReal()),
                  std::bit_cast<std::uint64_t>(reals[i]))
            << format.name << i;
      } else {
        EXPECT_EQ(key.asString(), strings[i]) << format.name << i;
      }
      std::size_t expected = i;
      if (format.lastWins && i == 2) expected = 103;
      if (format.lastWins && i == 5) expected = 102;
      if (format.lastWins && i == 17) expected = 101;
      Value value = root->value(i);
      std::string got = value.kind() == Kind::kString
                            ? std::string(*value.asString())
                            : std::to_string(value.asInteger()->magnitude);
      EXPECT_EQ(got, std::to_string(expected)) << format.name << i;
    }
  }
}

}  // namespace
}  // namespace tolvane::plist
