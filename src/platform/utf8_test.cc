/*
 * Checks decodeUtf8 against a table of inputs and exact outputs: well-formed text must come back
 * unchanged, and each ill-formed stretch must turn into the right number of U+FFFD. Inputs are C
 * strings, so no row can hold a zero byte; the null pointer has a test of its own.
 */
#include "platform/utf8.h"

#include <gtest/gtest.h>

namespace tolvane::platform {
namespace {

constexpr const char* kFffd = "\xEF\xBF\xBD";

struct DecodeCase {
  const char* bytes;
  std::string expected;
};

// GoogleTest finds this by argument-dependent lookup and names a failing row by its input.
void PrintTo(const DecodeCase& c, std::ostream* out) { *out << testing::PrintToString(c.bytes); }

class DecodeUtf8 : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeUtf8, ReplacesEachMaximalSubpartWithOneReplacementCharacter) {
  EXPECT_EQ(decodeUtf8(GetParam().bytes), GetParam().expected);
}

std::string fffd(int count) {
  std::string out;
  for (int i = 0; i < count; ++i) out += kFffd;
  return out;
}

// The counts follow from where a sequence breaks. E0 needs a second byte from A0 up, so in E0 80
// AF it stands alone, and 80 and AF start nothing: three replacements. In F0 9F 98 'a' the first
// three bytes fit and only 'a' does not, so they become one replacement and 'a' is kept.
INSTANTIATE_TEST_SUITE_P(
    Table, DecodeUtf8,
    testing::Values(DecodeCase{"", ""}, DecodeCase{"plain -h", "plain -h"},
                    DecodeCase{"\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
                               "\xC2\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
                    DecodeCase{"\x80", fffd(1)}, DecodeCase{"\xBF\x80", fffd(2)},
                    DecodeCase{"\xC0\xAF", fffd(2)},          // overlong lead is no lead at all
                    DecodeCase{"\xC1\xBF", fffd(2)},          //
                    DecodeCase{"\xE0\x80\xAF", fffd(3)},      // overlong three-byte form
                    DecodeCase{"\xED\xA0\x80", fffd(3)},      // a surrogate
                    DecodeCase{"\xF0\x8F\xBF\xBF", fffd(4)},  // overlong four-byte form
                    DecodeCase{"\xF4\x90\x80\x80", fffd(4)},  // above U+10FFFF
                    DecodeCase{"\xF5\x80", fffd(2)}, DecodeCase{"\xFF", fffd(1)},
                    DecodeCase{"\xE1\x80", fffd(1)},  // cut short: one subpart
                    DecodeCase{"\xF0\x9F\x98"
                               "a",
                               fffd(1) + "a"},
                    DecodeCase{"\xE2\x82"
                               "\xE2\x82\xAC",
                               fffd(1) + "\xE2\x82\xAC"},
                    // The example of the Unicode standard: a, 3 x FFFD, b, FFFD, c, 2 x FFFD, d.
                    DecodeCase{"\x61\xF1\x80\x80\xE1\x80\xC2\x62\x80\x63\x80\xBF\x64",
                               "a" + fffd(3) + "b" + fffd(1) + "c" + fffd(2) + "d"}));

TEST(DecodeUtf8, NullGivesTheEmptyString) { EXPECT_EQ(decodeUtf8(nullptr), ""); }

}  // namespace
}  // namespace tolvane::platform
