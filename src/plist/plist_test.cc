/*
 * Checks which format parsePropertyList settles on by looking at the printed value. describe()
 * makes the choice visible: an integer prints bare, while the text format gives a quoted string
 * for the same digits. Tables of inputs go through expectCases, where an unquoted "none" means
 * that no format accepted the bytes. The size limits are tested apart from the tables, because the
 * oversized input must not be read.
 */
#include "plist/plist.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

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

}  // namespace
}  // namespace tolvane::plist
