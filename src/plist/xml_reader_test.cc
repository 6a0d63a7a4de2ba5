/*
 * Checks the XML reader by parsing small documents and comparing a text description of the result
 * with the expected one. Most tests are tables of input and expected text, run either inside a
 * standard plist wrapper or as whole documents, and a refused input is expected as a fixed marker.
 * Helpers generate the inputs that are awkward to write out: nested entities, UTF-16 and deep
 * nesting. The tests share no state, so each can run alone.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "plist/describe.h"
#include "plist/readers.h"

namespace tolvane::plist {
namespace {

// Cannot be confused with a parsed string of the same text, because strings are described in
// quotes.
constexpr std::string_view kFails = "(fails)";

// Holds views only, so the text must outlive the check. The tables are written directly as call
// arguments for that reason: strings built inside the braces live until the call returns, but
// would dangle in a vector declared beforehand.
struct Case {
  std::string_view input;
  std::string_view expected;  // describe() of the value, or kFails
};

std::string parsed(std::string_view xml) {
  std::optional<Value> value = parseXml(xml);
  return value ? describe(*value) : std::string(kFails);
}

// The line breaks around the body mean that every wrapped case also has white space between
// elements, which the reader must skip.
std::string inPlist(std::string_view body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n" +
         std::string(body) + "\n</plist>\n";
}

// Each input is an object inside <plist>.
void expectInPlist(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(parsed(inPlist(c.input)), c.expected) << c.input;
}

// Each input is a whole document.
void expectDocuments(const std::vector<Case>& cases) {
  for (const Case& c : cases) EXPECT_EQ(parsed(c.input), c.expected) << c.input;
}

// Names are matched whole and with case, so String and strings are unknown elements. The text of
// true and false must be empty, and even one space fails. The data AAEC has the values 0, 0, 4, 2,
// which as 24 bits are the bytes 00 01 02.
TEST(XmlReader, ReadsEveryElementKind) {
  expectInPlist({
      {"<true/>", "true"},
      {"<false/>", "false"},
      {"<true></true>", "true"},
      {"<true>x</true>", kFails},
      {"<false> </false>", kFails},
      {"<integer>42</integer>", "42"},
      {"<real>1.5</real>", "real(1.5)"},
      {"<date>2001-01-01T00:00:00Z</date>", "date(0)"},
      {"<data>AAEC</data>", "data(000102)"},
      {"<string>s</string>", "\"s\""},
      {"<array/>", "[]"},
      {"<array>\n  <true/>\n  <integer>1</integer>\n</array>", "[true, 1]"},
      {"<dict/>", "{}"},
      {"<dict><key>k</key><string>v</string></dict>", "{\"k\": \"v\"}"},
      {"<array><string>a</string><array><false/></array><dict/></array>", "[\"a\", [false], {}]"},
      {"<null/>", kFails},
      {"<String>x</String>", kFails},
      {"<strings>x</strings>", kFails},
      {"<array><key>a</key></array>", kFails},
      {"<array>x</array>", kFails},
      {"<array><true/>x</array>", kFails},
  });
}

// White space is skipped before the number but not after it. Overflow is tested before each
// multiplication: at 1844674407370955161 a next digit 5 just fits, while for 6 the bound (2^64-1 -
// 6) / 10 is one lower, so the number is refused. Negative numbers stop at a magnitude of 2^63. In
// 1e3 and 0b101 the letters count as digits 14 and 11, too large for base 10. A negative zero
// loses its sign.
TEST(XmlReader, Integers) {
  expectInPlist({
      {"<integer>0</integer>", "0"},
      {"<integer>-42</integer>", "-42"},
      {"<integer>+42</integer>", "42"},
      {"<integer> \n\t7</integer>", "7"},
      {"<integer>-0</integer>", "0"},
      {"<integer>00000000000000000000000001</integer>", "1"},
      {"<integer>0x1F</integer>", "31"},
      {"<integer>0XfF</integer>", "255"},
      {"<integer>-0x10</integer>", "-16"},
      {"<integer>+0x10</integer>", "16"},
      {"<integer>18446744073709551615</integer>", "18446744073709551615"},
      {"<integer>0xFFFFFFFFFFFFFFFF</integer>", "18446744073709551615"},
      {"<integer>-9223372036854775808</integer>", "-9223372036854775808"},
      {"<integer>-0x8000000000000000</integer>", "-9223372036854775808"},
      {"<integer>18446744073709551616</integer>", kFails},
      {"<integer>0x10000000000000000</integer>", kFails},
      {"<integer>99999999999999999999999</integer>", kFails},
      {"<integer>-9223372036854775809</integer>", kFails},
      {"<integer>-0x8000000000000001</integer>", kFails},
      {"<integer></integer>", kFails},
      {"<integer> </integer>", kFails},
      {"<integer>-</integer>", kFails},
      {"<integer>0x</integer>", kFails},
      {"<integer>1 </integer>", kFails},
      {"<integer>1.0</integer>", kFails},
      {"<integer>1e3</integer>", kFails},
      {"<integer>12a</integer>", kFails},
      {"<integer>0x1g</integer>", kFails},
      {"<integer>- 1</integer>", kFails},
      {"<integer>+-1</integer>", kFails},
      {"<integer>0b101</integer>", kFails},
  });
}

// Numbers out of range are not errors: 1e400 becomes infinity and 1e-400 zero. The rows 1e-320 and
// 2.2250738585072011e-308 land below the smallest normal double, the second on the largest
// subnormal. A sign is allowed before inf but not before nan. With +-1 the text after the first
// sign starts with another, so it goes to strtod, which reads nothing and leaves the end pointer
// at the start. For 1e only the 1 is read, and the leftover character fails it.
TEST(XmlReader, Reals) {
  expectInPlist({
      {"<real>1.5</real>", "real(1.5)"},
      {"<real>-0.0</real>", "real(-0)"},
      {"<real> \n2.5</real>", "real(2.5)"},
      {"<real>+1e3</real>", "real(1000)"},
      {"<real>.25</real>", "real(0.25)"},
      {"<real>5.</real>", "real(5)"},
      {"<real>25E-2</real>", "real(0.25)"},
      {"<real>7</real>", "real(7)"},
      {"<real>1e400</real>", "real(inf)"},
      {"<real>-1e400</real>", "real(-inf)"},
      {"<real>1e-400</real>", "real(0)"},
      {"<real>1e-320</real>", "real(9.9998886718268301e-321)"},
      {"<real>2.2250738585072011e-308</real>", "real(2.2250738585072009e-308)"},
      {"<real>nan</real>", "real(nan)"},
      {"<real>NaN</real>", "real(nan)"},
      {"<real>inf</real>", "real(inf)"},
      {"<real>+Inf</real>", "real(inf)"},
      {"<real>-INF</real>", "real(-inf)"},
      {"<real>Infinity</real>", "real(inf)"},
      {"<real>+infinity</real>", "real(inf)"},
      {"<real>-INFINITY</real>", "real(-inf)"},
      {"<real> inf</real>", "real(inf)"},
      {"<real>+nan</real>", kFails},
      {"<real>nan(1)</real>", kFails},
      {"<real>infin</real>", kFails},
      {"<real>0x1p3</real>", kFails},
      {"<real>1,5</real>", kFails},
      {"<real>1.5 </real>", kFails},
      {"<real>1.5.5</real>", kFails},
      {"<real>1e</real>", kFails},
      {"<real>e5</real>", kFails},
      {"<real>.</real>", kFails},
      {"<real>+-1</real>", kFails},
      {"<real>--1</real>", kFails},
      {"<real>+</real>", kFails},
      {"<real></real>", kFails},
      {"<real> </real>", kFails},
  });
}

// For 2024-02-29 the year counted from March is 2023: era 5, year 23 of it, day 365 of that year.
// That gives 5 * 146097 + 8765 - 730791 = 8459 days, and 12:34:56 adds 45296 seconds, 730902896 in
// all. Year 0 exists and is a leap year, so it starts 366 days before year 1. In -01-01T00:00:00Z
// the minus is taken as the sign and 01 as the year, which leaves too little text for the rest.
TEST(XmlReader, Dates) {
  expectInPlist({
      {"<date>2001-01-01T00:00:00Z</date>", "date(0)"},
      {"<date>1970-01-01T00:00:00Z</date>", "date(-978307200)"},
      {"<date>2024-02-29T12:34:56Z</date>", "date(730902896)"},
      {"<date>9999-12-31T23:59:59Z</date>", "date(252423993599)"},
      {"<date>1-01-01T00:00:00Z</date>", "date(-63113904000)"},
      {"<date>00001-01-01T00:00:00Z</date>", "date(-63113904000)"},
      {"<date>0-01-01T00:00:00Z</date>", "date(-63145526400)"},
      {"<date>-1-12-31T23:59:59Z</date>", "date(-63145526401)"},
      {"<date>-0-01-01T00:00:00Z</date>", "date(-63145526400)"},
      {"<date>100000000-01-01T00:00:00Z</date>", "date(3155632054473600)"},
      {"<date>-100000000-01-01T00:00:00Z</date>", "date(-3155758345526400)"},
      {"<date>2000-02-29T00:00:00Z</date>", "date(-26524800)"},
      {"<date>1900-02-29T00:00:00Z</date>", kFails},
      {"<date>2023-04-31T00:00:00Z</date>", kFails},
      {"<date>2023-13-01T00:00:00Z</date>", kFails},
      {"<date>2023-00-01T00:00:00Z</date>", kFails},
      {"<date>2023-01-00T00:00:00Z</date>", kFails},
      {"<date>2023-01-01T24:00:00Z</date>", kFails},
      {"<date>2023-01-01T00:60:00Z</date>", kFails},
      {"<date>2023-01-01T00:00:60Z</date>", kFails},
      {"<date>2023-01-01T00:00:00</date>", kFails},
      {"<date>2023-01-01T00:00:00.5Z</date>", kFails},
      {"<date>2023-01-01T00:00:00+01:00</date>", kFails},
      {"<date>2023-01-01 00:00:00Z</date>", kFails},
      {"<date>2023-1-01T00:00:00Z</date>", kFails},
      {"<date>2023-01-01</date>", kFails},
      {"<date> 2023-01-01T00:00:00Z</date>", kFails},
      {"<date>2023-01-01T00:00:00Z </date>", kFails},
      {"<date>+2023-01-01T00:00:00Z</date>", kFails},
      {"<date>-01-01T00:00:00Z</date>", kFails},
      {"<date></date>", kFails},
  });
}

// The largest year gives about 3.4e21 days, far more than 64 bits hold, so the era is multiplied
// as a double. In January the earliest year is lowered by one for the March-based count and lands
// exactly on -2^63. A magnitude of 2^63 is refused for either sign. The bounds are loose because
// doubles this large cannot tell single seconds apart.
TEST(XmlReader, YearsAsLargeAsSixtyFourBitsDoNotOverflow) {
  std::optional<Value> latest = parseXml("<date>9223372036854775807-12-31T23:59:59Z</date>");
  std::optional<Value> earliest = parseXml("<date>-9223372036854775807-01-01T00:00:00Z</date>");
  // Must stop the test here, since the lines below dereference both results.
  ASSERT_TRUE(latest && earliest);
  EXPECT_TRUE(std::isfinite(*latest->asDate()));
  EXPECT_GT(*latest->asDate(), 2.9e26);
  EXPECT_LT(*earliest->asDate(), -2.9e26);
  EXPECT_FALSE(parseXml("<date>9223372036854775808-01-01T00:00:00Z</date>"));
  EXPECT_FALSE(parseXml("<date>-9223372036854775808-01-01T00:00:00Z</date>"));
  EXPECT_FALSE(parseXml("<date>99999999999999999999999999-01-01T00:00:00Z</date>"));
}

// Missing padding is accepted: QQ is 12 bits, of which the first 8 give 41 and the other 4 are
// dropped. A lone Q has only 6 bits and gives no byte. Padding ends a group rather than the data,
// so QQ==QQ== yields two bytes. A character reference such as &#xe9; reaches the decoder as UTF-8
// bytes and fails there.
TEST(XmlReader, Base64Data) {
  expectInPlist({
      {"<data></data>", "data()"},
      {"<data/>", "data()"},
      {"<data>AAEC</data>", "data(000102)"},
      {"<data>\n\tAA EC\r\n  </data>", "data(000102)"},
      {"<data>QUJD</data>", "data(414243)"},
      {"<data>QUI=</data>", "data(4142)"},
      {"<data>QQ==</data>", "data(41)"},
      {"<data>QQ</data>", "data(41)"},
      {"<data>QQ==QQ==</data>", "data(4141)"},
      {"<data>Q</data>", "data()"},
      {"<data>/+/+</data>", "data(ffeffe)"},
      {"<data>QQ*=</data>", kFails},
      {"<data>QQ-_</data>", kFails},
      {"<data>QQ\xc3\xa9</data>", kFails},
      {"<data>QQ&#xe9;</data>", kFails},
      {"<data>QQ<true/></data>", kFails},
  });
}

// White space inside a string is kept. CDATA sections, comments and processing instructions can
// split the text over several handler calls, so abcde comes out whole only because the reader
// appends each piece.
TEST(XmlReader, StringText) {
  expectInPlist({
      {"<string/>", "\"\""},
      {"<string></string>", "\"\""},
      {"<string>  a\n b  </string>", "\"  a\\x0a b  \""},
      {"<string>&amp;&lt;&gt;&quot;&apos;</string>", "\"&<>\\\"'\""},
      {"<string>&#65;&#x42;&#xe9;&#x1F600;</string>", "\"AB\xc3\xa9\xf0\x9f\x98\x80\""},
      {"<string><![CDATA[<not> &amp; ]]></string>", "\"<not> &amp; \""},
      {"<string>a<![CDATA[b]]>c<!-- note -->d<?pi x?>e</string>", "\"abcde\""},
      {"<string attribute=\"ignored\">x</string>", "\"x\""},
      {"<string>a<b/>c</string>", kFails},
      {"<string><string>a</string></string>", kFails},
      {"<string>&#0;</string>", kFails},
      {"<string>&nbsp;</string>", kFails},
  });
}

// Whether a key or a value is due follows from the number of members so far, even for a key. A
// second key in a row therefore fails at its start tag, and a key without a value fails when the
// dictionary closes with an odd count. A repeated key leaves one entry with the later value.
TEST(XmlReader, Dictionaries) {
  expectInPlist({
      {"<dict><key>a</key><integer>1</integer><key>b</key><integer>2</integer>"
       "<key>a</key><integer>3</integer></dict>",
       "{\"a\": 3, \"b\": 2}"},
      {"<dict><key/><true/></dict>", "{\"\": true}"},
      {"<dict>\n <key>a</key>\n <dict><key>b</key><array/></dict>\n</dict>",
       "{\"a\": {\"b\": []}}"},
      {"<dict><key>a</key></dict>", kFails},
      {"<dict><key>a</key><key>b</key></dict>", kFails},
      {"<dict><key>a</key><key>b</key><true/></dict>", kFails},
      {"<dict><string>a</string><true/></dict>", kFails},
      {"<dict><true/></dict>", kFails},
      {"<dict>x<key>a</key><true/></dict>", kFails},
      {"<dict><key>a</key>x<true/></dict>", kFails},
      {"<dict><key>a<true/></key><true/></dict>", kFails},
  });
}

// Only a dictionary of one pair can become a UID, with a value from 0 to 4294967295. Pairs are
// counted before duplicates are merged, so two CF$UID keys stay a dictionary although one entry
// remains. The row with b first expects CF$UID first, so these texts do not check the order of
// entries.
TEST(XmlReader, UidDictionaries) {
  expectInPlist({
      {"<dict><key>CF$UID</key><integer>7</integer></dict>", "uid(7)"},
      {"<dict><key>CF$UID</key><integer>0</integer></dict>", "uid(0)"},
      {"<dict><key>CF$UID</key><integer>-0</integer></dict>", "uid(0)"},
      {"<dict><key>CF$UID</key><integer>4294967295</integer></dict>", "uid(4294967295)"},
      {"<array><dict><key>CF$UID</key><integer>1</integer></dict></array>", "[uid(1)]"},
      // Anything else stays a dictionary.
      {"<dict><key>CF$UID</key><integer>4294967296</integer></dict>", "{\"CF$UID\": 4294967296}"},
      {"<dict><key>CF$UID</key><integer>-1</integer></dict>", "{\"CF$UID\": -1}"},
      {"<dict><key>CF$UID</key><string>7</string></dict>", "{\"CF$UID\": \"7\"}"},
      {"<dict><key>cf$uid</key><integer>7</integer></dict>", "{\"cf$uid\": 7}"},
      {"<dict><key>CF$UID</key><integer>7</integer><key>b</key><true/></dict>",
       "{\"CF$UID\": 7, \"b\": true}"},
      {"<dict><key>b</key><true/><key>CF$UID</key><integer>7</integer></dict>",
       "{\"CF$UID\": 7, \"b\": true}"},
      {"<dict><key>CF$UID</key><integer>1</integer><key>CF$UID</key><integer>2</integer></dict>",
       "{\"CF$UID\": 2}"},
  });
}

// The reader stops as soon as the root element closes, which is why malformed text after it does
// no harm, while an error before that point leaves no root and fails. Namespaces are not
// processed, so ns:plist is just an unknown name.
TEST(XmlReader, DocumentShape) {
  expectDocuments({
      {"<plist version=\"1.0\"><true/></plist>", "true"},
      {"<plist>\n  <string>a</string>\n</plist>\n", "\"a\""},
      {"<plist></plist>", kFails},
      {"<plist/>", kFails},
      {"<plist> </plist>", kFails},
      {"<plist><true/><false/></plist>", kFails},
      {"<plist>x<true/></plist>", kFails},
      {"<plist><true/>x</plist>", kFails},
      {"<plist><plist><true/></plist></plist>", kFails},
      {"<array><plist><true/></plist></array>", kFails},
      // A bare value element may be the root.
      {"<string>bare</string>", "\"bare\""},
      {"<array><integer>1</integer></array>", "[1]"},
      {"<dict/>", "{}"},
      {"<?xml version=\"1.0\"?>\n<integer>5</integer>\n", "5"},
      {"<key>k</key>", kFails},
      // Once the root closes the answer stands, whatever follows.
      {"<true/>trailing junk <<<", "true"},
      {"<plist><true/></plist><plist><false/></plist>", "true"},
      {"<plist><true/></plist>&undeclared;", "true"},
      {"<string>a</string><string>b</string>", "\"a\""},
      {"", kFails},
      {"   ", kFails},
      {"{a = b;}", kFails},
      {"x<plist><true/></plist>", kFails},
      {"<plist><true/>", kFails},
      {"<plist><true/></plst>", kFails},
      {"<nope/>", kFails},
      {"<ns:plist xmlns:ns=\"urn:x\"><true/></ns:plist>", kFails},
  });
}

// Each level refers ten times to the one below, so lol9 would expand to 10^9 copies of a
// three-byte text. The reader gives up at the first declaration, before anything is expanded.
std::string billionLaughs() {
  std::string xml = "<?xml version=\"1.0\"?>\n<!DOCTYPE plist [\n<!ENTITY lol0 \"lol\">\n";
  for (int level = 1; level < 10; ++level) {
    xml += "<!ENTITY lol" + std::to_string(level) + " \"";
    for (int i = 0; i < 10; ++i) xml += "&lol" + std::to_string(level - 1) + ";";
    xml += "\">\n";
  }
  return xml + "]>\n<plist><string>&lol9;</string></plist>\n";
}

// Undeclared references fail in two ways. Without a document type expat itself reports an error;
// with an unread external subset it calls the skipped-entity handler, which refuses the input.
// Other declarations, such as ELEMENT, are accepted.
TEST(XmlReader, DocumentTypesAndEntities) {
  constexpr std::string_view kExternalSubset =
      "<!DOCTYPE plist PUBLIC \"-//Example//DTD PLIST 1.0//EN\" "
      "\"http://www.example.com/DTDs/PropertyList-1.0.dtd\">\n";
  std::string laughs = billionLaughs();
  expectDocuments({
      {std::string(kExternalSubset) + "<plist><string>a&amp;b&#x41;</string></plist>", "\"a&bA\""},
      {"<!DOCTYPE plist [<!ELEMENT plist ANY>]><plist><true/></plist>", "true"},
      {"<!DOCTYPE plist><plist><true/></plist>", "true"},
      // Every entity declaration is refused, used or not, general or parameter.
      {"<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><string>&x;</string></plist>", kFails},
      {"<!DOCTYPE plist [<!ENTITY x \"y\">]><plist><true/></plist>", kFails},
      {"<!DOCTYPE plist [<!ENTITY % p \"\">]><plist><true/></plist>", kFails},
      {"<!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<plist><string>&x;</string></plist>",
       kFails},
      {laughs, kFails},
      // Undeclared references fail, also where an unread external subset might have declared them.
      {std::string(kExternalSubset) + "<plist><string>&undeclared;</string></plist>", kFails},
      // A parameter-entity reference loads nothing; declarations after it are not read, so an
      // entity "declared" there is undeclared.
      {"<!DOCTYPE plist SYSTEM \"plist.dtd\" [%p;]><plist><true/></plist>", "true"},
      {"<!DOCTYPE plist [%p;<!ENTITY x \"y\">]><plist><string>&x;</string></plist>", kFails},
      {"<!DOCTYPE plist><plist><string>&undeclared;</string></plist>", kFails},
      {"<plist><string>&undeclared;</string></plist>", kFails},
  });
}

// `text` with a byte-order mark, in UTF-16 of the given byte order.
std::string utf16(std::u16string_view text, bool bigEndian) {
  std::string bytes;
  // Goes by code unit, not by character, so U+1F600 is written as its surrogate pair D83D DE00.
  // The mark FEFF becomes FE FF in big-endian order and FF FE in little-endian order.
  for (char16_t unit : u"\uFEFF" + std::u16string(text)) {
    char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xff);
    bytes += bigEndian ? high : low;
    bytes += bigEndian ? low : high;
  }
  return bytes;
}

// Whatever the input encoding, text comes out as UTF-8: the single byte e9 in ISO-8859-1 becomes
// c3 a9. Without a declaration the byte-order mark decides, and a document with neither is read as
// UTF-8, where ff is invalid.
TEST(XmlReader, Encodings) {
  constexpr std::u16string_view kDeclared =
      u"<?xml version=\"1.0\" "
      u"encoding=\"UTF-16\"?>\n<plist><string>h\u00e9\U0001F600</string></plist>";
  constexpr std::u16string_view kUndeclared = u"<dict><key>k</key><string>\u00e9</string></dict>";
  expectDocuments({
      {utf16(kDeclared, false), "\"h\xc3\xa9\xf0\x9f\x98\x80\""},
      {utf16(kDeclared, true), "\"h\xc3\xa9\xf0\x9f\x98\x80\""},
      {utf16(kUndeclared, false), "{\"k\": \"\xc3\xa9\"}"},
      {utf16(kUndeclared, true), "{\"k\": \"\xc3\xa9\"}"},
      {"\xef\xbb\xbf<string>\xc3\xa9</string>", "\"\xc3\xa9\""},
      {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><string>\xe9</string>", "\"\xc3\xa9\""},
      {"<string>\xff</string>", kFails},
  });
}

// `levels` containers, each inside the one before: all arrays, or every other one a dictionary
// holding the next under "k".
std::string nested(std::size_t levels, bool withDictionaries) {
  auto isDictionary = [&](std::size_t level) { return withDictionaries && level % 2 == 1; };
  std::string xml;
  for (std::size_t level = 0; level < levels; ++level) {
    bool innermost = level + 1 == levels;
    // The innermost dictionary gets no key, since a key without a value would fail the parse for a
    // reason other than depth. Three mixed levels give an array, a dictionary with k, and an empty
    // array.
    xml += !isDictionary(level) ? "<array>" : innermost ? "<dict>" : "<dict><key>k</key>";
  }
  // Tests before it decrements, so the unsigned level runs from levels - 1 down to 0 and the loop
  // ends without using a wrapped value.
  for (std::size_t level = levels; level-- > 0;)
    xml += isDictionary(level) ? "</dict>" : "</array>";
  return xml;
}

// The limit counts open arrays and dictionaries but not the plist element, so 512 levels pass and
// 513 fail with or without the wrapper. At 100000 levels the reader stops at the 513th start tag.
TEST(XmlReader, NestingLimit) {
  for (bool withDictionaries : {false, true}) {
    SCOPED_TRACE(withDictionaries ? "arrays and dictionaries" : "arrays");
    EXPECT_TRUE(parseXml(nested(512, withDictionaries)));
    EXPECT_TRUE(parseXml(inPlist(nested(512, withDictionaries))));
    EXPECT_FALSE(parseXml(nested(513, withDictionaries)));
    EXPECT_FALSE(parseXml(inPlist(nested(513, withDictionaries))));
    EXPECT_FALSE(parseXml(nested(100000, withDictionaries)));
  }
  // Shows that all 512 levels are really in the result, not merely that the parse succeeded.
  EXPECT_EQ(parsed(nested(512, false)), std::string(512, '[') + std::string(512, ']'));
}

}  // namespace
}  // namespace tolvane::plist
