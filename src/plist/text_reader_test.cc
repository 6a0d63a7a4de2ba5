/*
 * Tests the text reader alone, by calling parseText and comparing what describe() prints with the
 * expected text. Most tests are tables run by expectParses, grouped by the part of the grammar
 * they exercise, with refused inputs beside accepted ones. An input that starts with a string and
 * goes on is read twice, first as a single object and then as a strings file, so its row covers
 * both passes. The last tests generate their input, to reach the nesting limit and a large
 * dictionary.
 */
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "plist/describe.h"
#include "plist/document.h"
#include "plist/readers.h"

namespace tolvane::plist {
namespace {

using namespace std::string_view_literals;

constexpr std::optional<std::string_view> kFails = std::nullopt;

// Both views point at string literals and own nothing. An input with a NUL inside needs the sv
// suffix, since building a view from a plain literal stops at the first NUL.
struct Case {
  std::string_view input;
  std::optional<std::string_view> expected;  // describe() of the result, or kFails
};

void expectParses(std::span<const Case> cases) {
  for (const Case& c : cases) {
    // The rows share the same expectations, so a failure can be told apart only by the input in
    // this trace.
    SCOPED_TRACE(testing::Message() << "input: " << c.input);
    std::optional<Value> value = parseText(c.input);
    if (!c.expected) {
      // The streamed describe(*value) runs only if the expectation fails, that is, when there is a
      // value to print.
      EXPECT_FALSE(value.has_value()) << describe(*value);
    } else if (!value) {
      ADD_FAILURE() << "expected " << *c.expected;
    } else {
      EXPECT_EQ(describe(*value), *c.expected);
    }
  }
}

// A slash belongs to an unquoted string unless another slash or a star follows it, which is why
// "/" and "a/b" are whole strings but "a//b" stops at a. In "a+b" the string ends before the plus
// sign, and the second pass as a strings file finds no '=' or ';' there.
TEST(TextReader, Strings) {
  const Case cases[] = {
      {"abc", R"("abc")"},
      {"aZ09_$/:.-", R"("aZ09_$/:.-")"},
      {"12", R"("12")"},  // every scalar is a string
      {"/", R"("/")"},
      {"/a", R"("/a")"},
      {"a/b", R"("a/b")"},
      {"a//b", R"("a")"},  // the comment ends the unquoted string
      {"a/*b*/", R"("a")"},
      {R"("")", R"("")"},
      {R"("a b;{}()<>=,")", R"("a b;{}()<>=,")"},
      {R"('it"s')", R"("it\"s")"},
      {R"("it's")", R"("it's")"},
      {"\"two\nlines\"", R"("two\x0alines")"},
      {"\"nul\0byte\""sv, R"("nul\x00byte")"},
      {"\"é😀\"", R"("é😀")"},
      {R"("abc)", kFails},
      {R"('abc")", kFails},
      {R"("abc\)", kFails},
      {"a+b", kFails},
      {"é", kFails},  // not an unquoted character
  };
  expectParses(cases);
}

// Octal 477 is 319, and its low 8 bits are 63, the question mark. A surrogate pair such as D83D
// DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. When a high surrogate is followed by
// another high one, only the first is replaced, so the second can still pair with the low one
// after it.
TEST(TextReader, Escapes) {
  const Case cases[] = {
      {R"("\a\b\f\n\r\t\v")", R"("\x07\x08\x0c\x0a\x0d\x09\x0b")"},
      {"\"a\\\nb\"", R"("a\x0ab")"},
      {R"("\"\'\\\x\q\/")", R"("\"'\\xq/")"},
      {"\"\\é\"", R"("é")"},
      {"\"\\\xFF\"", kFails},
      // Octal: one to three digits, a Latin-1 byte; above \377 the low 8 bits.
      {R"("\101\0\7")", R"("A\x00\x07")"},
      {R"("\1012")", R"("A2")"},
      {R"("\351\377")", R"("éÿ")"},
      {R"("\477")", R"("?")"},
      {R"("\8")", R"("8")"},
      // \U: up to four hex digits, one UTF-16 code unit.
      {R"("\U00e9\U20AC")", R"("é€")"},
      {R"("\Ue9x")", R"("éx")"},
      {R"("\U12345")", R"("ሴ5")"},
      {R"("\U")", R"("\x00")"},
      {R"("\Ux")", R"("\x00x")"},
      {R"("\u0041")", R"("u0041")"},
      {R"("\Ud83d\Ude00")", R"("😀")"},
      {R"("\UDBFF\UDFFF")", "\"\xF4\x8F\xBF\xBF\""},
      {R"("\Ud83d")", R"("�")"},
      {R"("\Ude00")", R"("�")"},
      {R"("\Ud83dx")", R"("�x")"},
      {R"("\Ud83d\Ud83d\Ude00")", R"("�😀")"},
      {R"("\Ud83d\U0041")", R"("�A")"},
      {R"("\Ud83d\n")", R"("�\x0a")"},
      {R"("\Ude00\Ud83d")", R"("��")"},
  };
  expectParses(cases);
}

// The accepted row holds U+D7FF and U+10FFFF, the last code points before the surrogates and
// before the end of Unicode, so it pins the bounds that the refused rows cross. In the truncated
// rows the closing quote is what stands in the place of a continuation byte.
TEST(TextReader, IllFormedUtf8Fails) {
  const Case cases[] = {
      {"\"\xC3\"", kFails},              // truncated
      {"\"\xC3x\"", kFails},             // bad continuation
      {"\"\xC0\xAF\"", kFails},          // overlong
      {"\"\xE0\x80\xAF\"", kFails},      // overlong
      {"\"\xED\xA0\x80\"", kFails},      // a surrogate
      {"\"\xF4\x90\x80\x80\"", kFails},  // above U+10FFFF
      {"\"\x80\"", kFails},              // a lone continuation byte
      {"\"\xF0\x9F\x98\"", kFails},
      {"\"\xED\x9F\xBF\xF4\x8F\xBF\xBF\"", "\"\xED\x9F\xBF\xF4\x8F\xBF\xBF\""},
  };
  expectParses(cases);
}

TEST(TextReader, Comments) {
  const Case cases[] = {
      {"// c\n(a)", R"(["a"])"},
      {"(a) // c", R"(["a"])"},
      {"(a) /* c */", R"(["a"])"},
      {"/**/a/* x *//* y */", R"("a")"},
      {"/*/ x */ y", R"("y")"},
      {"/* a // b */ c", R"("c")"},
      {"(/*c*/a/*c*/,//c\nb//c\r,/*c*/)", R"(["a", "b"])"},
      {"{/*c*/a/*c*/=/*c*/b/*c*/;/*c*/c/*c*/;/*c*/}", R"({"a": "b", "c": "c"})"},
      {"</*c*/00/*c*/ff//c\n>", "data(00ff)"},
      {"a /*c*/ = /*c*/ b /*c*/ ; // c", R"({"a": "b"})"},
      {R"("//not /*a*/ comment")", R"("//not /*a*/ comment")"},
      {"/* open", kFails},
      {"(a /* open", kFails},
      {"a /* open", kFails},
  };
  expectParses(cases);
}

// Every entry needs its semicolon, the last one too, and a second semicolon fails because a key
// must come next. Keys are read as strings only, so an array, a dictionary or data cannot be one.
// A repeated key keeps its first place in the printed order but takes the later value.
TEST(TextReader, Dictionaries) {
  const Case cases[] = {
      {"{}", "{}"},
      {"{a=b;}", R"({"a": "b"})"},
      {" { a = b ; \"c d\" = 'e' ; } ", R"({"a": "b", "c d": "e"})"},
      {"{a; b = c;}", R"({"a": "a", "b": "c"})"},
      {"{a = {b = (c, <01>);};}", R"({"a": {"b": ["c", data(01)]}})"},
      {"{a = 1; b = 2; a = 3;}", R"({"a": "3", "b": "2"})"},  // the last wins
      {"{a = b}", kFails},
      {"{a = b;;}", kFails},
      {"{a = b,}", kFails},
      {"{a}", kFails},
      {"{a = ;}", kFails},
      {"{= b;}", kFails},
      {"{a = b = c;}", kFails},
      {"{(a) = b;}", kFails},
      {"{{} = b;}", kFails},
      {"{<00> = b;}", kFails},
      {"{a = b;", kFails},
      {"{a = b; )", kFails},
      {"{", kFails},
      {"}", kFails},
  };
  expectParses(cases);
}

// One comma may stand before the closing parenthesis, but only after a member: "(a,)" is accepted,
// while "(,)" and "(a,,)" lack a value where one is due.
TEST(TextReader, Arrays) {
  const Case cases[] = {
      {"()", "[]"},
      {"( )", "[]"},
      {"(a)", R"(["a"])"},
      {"(a,)", R"(["a"])"},
      {"( a , \"b\" , <> , {} , () )", R"(["a", "b", data(), {}, []])"},
      {"((), ((a)))", R"([[], [["a"]]])"},
      {"(,)", kFails},
      {"(a,,b)", kFails},
      {"(,a)", kFails},
      {"(a,,)", kFails},
      {"(a b)", kFails},
      {"(a; b)", kFails},
      {"(a", kFails},
      {"(a,", kFails},
      {"(a}", kFails},
      {")", kFails},
  };
  expectParses(cases);
}

// Digits are taken two at a time, with white space and comments allowed between pairs but not
// inside one. So "<0A bC>" would give two bytes, while "<0 0>" and the odd "<001>" fail.
TEST(TextReader, Data) {
  const Case cases[] = {
      {"<>", "data()"},         {"< >", "data()"},
      {"<00ff>", "data(00ff)"}, {"<0A bC\n\tDe >", "data(0abcde)"},
      {"<0>", kFails},          {"<001>", kFails},
      {"<0 0>", kFails},        {"<zz>", kFails},
      {"<0x00>", kFails},       {"<00", kFails},
      {"<00 >>", kFails},
  };
  expectParses(cases);
}

// The brace-less dictionary ends at the end of the input and nowhere else, so a stray '}' is read
// as a bad key. As in braces, "a = b" fails for want of its semicolon.
TEST(TextReader, StringsFile) {
  const Case cases[] = {
      {"a = b;", R"({"a": "b"})"},
      {"\"a\" = \"b\";\n'c' = d;\n", R"({"a": "b", "c": "d"})"},
      {"a;", R"({"a": "a"})"},
      {"a; b;", R"({"a": "a", "b": "b"})"},
      {"a = (b, c); d = {e = f;}; g = <00>;",
       R"({"a": ["b", "c"], "d": {"e": "f"}, "g": data(00)})"},
      {"a = 1; a = 2;", R"({"a": "2"})"},
      {"/* c */ a = b; // c", R"({"a": "b"})"},
      {"\"a\"", R"("a")"},  // a lone string is just a string
      {"a = b", kFails},
      {"a = b; c", kFails},
      {"a = b; }", kFails},
      {"a b", kFails},
      {"\"a\" \"b\"", kFails},
      {"a = b;;", kFails},
      {"a = ;", kFails},
      {"a, b", kFails},
  };
  expectParses(cases);
}

// A single byte order mark is dropped, and a second one is an ordinary character that no unquoted
// string may contain. Content after an array, dictionary or data is an error at once, without a
// second pass.
TEST(TextReader, WholeInput) {
  const Case cases[] = {
      {"", "{}"},
      {" \t\r\n\v\f", "{}"},
      {"// only a comment", "{}"},
      {"/* c */ // c\n", "{}"},
      {"\xEF\xBB\xBF", "{}"},
      {"\xEF\xBB\xBF(a)", R"(["a"])"},
      {"\xEF\xBB\xBF"
       "a = b;",
       R"({"a": "b"})"},
      {"\xEF\xBB\xBF\xEF\xBB\xBF", kFails},
      {"a\xEF\xBB\xBF", kFails},
      {"() ()", kFails},
      {"(a) b", kFails},
      {"{} a", kFails},
      {"<00> a", kFails},
      {"() = a;", kFails},  // only a string may start a strings file
      {"{a = b;} c = d;", kFails},
  };
  expectParses(cases);
}

std::string nestedArrays(std::size_t depth) {
  return std::string(depth, '(') + std::string(depth, ')');
}

// A depth of 2 gives "{a={a=b;};}". The depth must be at least 1, as zero would leave an unmatched
// brace.
std::string nestedDictionaries(std::size_t depth) {
  std::string text;
  for (std::size_t i = 0; i < depth; ++i) text += "{a=";
  text += "b;";
  for (std::size_t i = 1; i < depth; ++i) text += "};";
  return text + "}";
}

TEST(TextReader, NestingIsBounded) {
  EXPECT_TRUE(parseText(nestedArrays(kMaxNesting)).has_value());
  EXPECT_FALSE(parseText(nestedArrays(kMaxNesting + 1)).has_value());
  EXPECT_TRUE(parseText(nestedDictionaries(kMaxNesting)).has_value());
  EXPECT_FALSE(parseText(nestedDictionaries(kMaxNesting + 1)).has_value());
  // The dictionary a strings file stands for is a level of its own.
  std::string strings = "k = " + nestedArrays(kMaxNesting - 1) + ";";
  // The brace-less dictionary plus kMaxNesting - 1 arrays comes to exactly the limit, so one array
  // more must fail.
  EXPECT_TRUE(parseText(strings).has_value());
  strings = "k = " + nestedArrays(kMaxNesting) + ";";
  EXPECT_FALSE(parseText(strings).has_value());
  // Far too deep fails without exhausting the stack.
  EXPECT_FALSE(parseText(std::string(100'000, '(')).has_value());
  // The parentheses balance here, so depth is the only ground for refusing the input.
  EXPECT_FALSE(parseText(nestedArrays(100'000)).has_value());
  EXPECT_FALSE(parseText("k = " + std::string(100'000, '{')).has_value());
}

TEST(TextReader, DeepNestingKeepsEveryLevel) {
  std::optional<Value> value = parseText(nestedDictionaries(kMaxNesting));
  ASSERT_TRUE(value.has_value());
  Value level = *value;
  // Starting at 1 takes kMaxNesting - 1 steps down, which leaves the innermost dictionary for the
  // final check.
  for (std::size_t depth = 1; depth < kMaxNesting; ++depth) {
    ASSERT_EQ(level.kind(), Kind::kDictionary);
    ASSERT_EQ(level.size(), 1u);
    level = level.value(0);
  }
  EXPECT_EQ(describe(level), R"({"a": "b"})");
}

TEST(TextReader, ManyEntriesKeepTheirValues) {
  // Enough entries, duplicates among them, that the dictionary takes the hashed path.
  std::string text = "{";
  // Each key from k0 to k99 is written twice, 100 entries apart: k7 gets v7 and later v107, and
  // the later one must win.
  for (int i = 0; i < 200; ++i)
    text += "k" + std::to_string(i % 100) + " = v" + std::to_string(i) + ";";
  text += "}";
  std::optional<Value> value = parseText(text);
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->size(), 100u);
  std::optional<Value> k7 = value->find("k7");
  ASSERT_TRUE(k7.has_value());
  EXPECT_EQ(k7->asString(), "v107");
}

}  // namespace
}  // namespace tolvane::plist
