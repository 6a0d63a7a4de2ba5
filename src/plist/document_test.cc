/*
 * Builds small documents through DocumentBuilder and reads them back as Values, by position, by
 * key, or as the text describe gives. Members are added first and their indices handed to a
 * container; finish on a moved builder then turns the root's index into a Value. The limit test
 * never finishes a document and only watches for std::length_error.
 */
#include "plist/document.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "plist/describe.h"

namespace tolvane::plist {
namespace {

// Builds {k0: v0, k1: v1, ...} from string keys and integer values, with `rule` for duplicates.
Value dictionaryOf(const std::vector<std::pair<std::string, std::uint64_t>>& entries,
                   DuplicateKeys rule) {
  DocumentBuilder builder;
  std::vector<std::uint32_t> members;
  for (const auto& [key, value] : entries) {
    // Equal keys are added as separate objects with their own indices, so the builder has to find
    // duplicates by content, not by index.
    members.push_back(builder.addString(key));
    members.push_back(builder.addInteger({false, value}));
  }
  std::uint32_t root = builder.addDictionary(members, rule);
  return std::move(builder).finish(root);
}

TEST(DocumentBuilder, DuplicateKeysKeepFirstPositionAndTheRulesValue) {
  // Both the pairwise path (few entries) and the sorted path (many entries) must agree.
  for (std::size_t filler : {0u, 40u}) {
    // The second a follows closely, the second b only after the filler. With 40 fillers, 44
    // entries go in and 42 stay; a is then 1 or 3 and b is 2 or 4, depending on the rule.
    std::vector<std::pair<std::string, std::uint64_t>> entries = {{"a", 1}, {"b", 2}, {"a", 3}};
    for (std::size_t i = 0; i < filler; ++i) entries.emplace_back("f" + std::to_string(i), i);
    entries.emplace_back("b", 4);

    Value first = dictionaryOf(entries, DuplicateKeys::kFirstWins);
    Value last = dictionaryOf(entries, DuplicateKeys::kLastWins);
    ASSERT_EQ(first.size(), 2 + filler);
    ASSERT_EQ(last.size(), 2 + filler);
    EXPECT_EQ(*first.key(0).asString(), "a");
    EXPECT_EQ(first.value(0).asInteger()->magnitude, 1u);
    EXPECT_EQ(first.find("b")->asInteger()->magnitude, 2u);
    EXPECT_EQ(*last.key(0).asString(), "a");
    EXPECT_EQ(last.value(0).asInteger()->magnitude, 3u);
    EXPECT_EQ(last.find("b")->asInteger()->magnitude, 4u);
  }
}

TEST(DocumentBuilder, KeysOfDifferentKindsAreDifferentKeys) {
  DocumentBuilder builder;
  // The string and the data share their one byte; the uid and both integers share the number 1.
  // Within each group only the kind or the sign flag tells the keys apart, so all five entries
  // must stay.
  std::vector<std::uint32_t> members = {
      builder.addString("1"), builder.addNull(),    builder.addInteger({false, 1}),
      builder.addNull(),      builder.addData("1"), builder.addNull(),
      builder.addUid(1),      builder.addNull(),    builder.addInteger({true, 1}),
      builder.addNull(),
  };
  std::uint32_t root = builder.addDictionary(members, DuplicateKeys::kFirstWins);
  EXPECT_EQ(std::move(builder).finish(root).size(), 5u);
}

TEST(DocumentBuilder, SharedMembersStayOneObject) {
  DocumentBuilder builder;
  std::uint32_t leaf = builder.addString("x");
  std::vector<std::uint32_t> pair = {leaf, leaf};
  std::uint32_t level = builder.addArray(pair);
  // Each round makes one array whose two elements are the previous array, so the paths double
  // while the objects grow by one: the leaf, the first pair and 40 more.
  for (int i = 0; i < 40; ++i) {
    pair = {level, level};
    level = builder.addArray(pair);
  }
  Value root = std::move(builder).finish(level);
  // 2^40 paths to the leaf, held in 42 objects.
  Value deepest = root;
  for (int i = 0; i < 41; ++i) deepest = deepest.element(1);
  EXPECT_EQ(*deepest.asString(), "x");
}

TEST(DocumentBuilder, DropsARoomHintItCannotHave) {
  DocumentBuilder builder;
  builder.reserve(SIZE_MAX, SIZE_MAX, SIZE_MAX);  // more than any vector may hold
  std::uint32_t root = builder.addString("still builds");
  EXPECT_EQ(std::move(builder).finish(root).asString(), "still builds");
}

TEST(DocumentBuilder, RefusesWhatItsIndicesCannotAddress) {
  // A limit of 8 stands in for 2^32: up to it a document builds, past it the builder throws rather
  // than let an offset or a count wrap round to a smaller one.
  struct Case {
    const char* name;
    std::function<void(DocumentBuilder&, std::size_t)>
        fill;  // adds that many nodes, links or bytes
  };
  const std::vector<Case> cases = {
      {"bytes of one string",
       [](DocumentBuilder& b, std::size_t n) { b.addString(std::string(n, 'x')); }},
      {"bytes of two",
       [](DocumentBuilder& b, std::size_t n) {
         // Splits n over two objects, 4 and 5 bytes for n = 9, so neither passes the limit alone
         // and the check must count what the document already holds.
         b.addData(std::string(n / 2, 'x'));
         b.addString(std::string(n - n / 2, 'y'));
       }},
      {"nodes",
       [](DocumentBuilder& b, std::size_t n) {
         for (std::size_t i = 0; i < n; ++i) b.addNull();
       }},
      {"links of an array",
       [](DocumentBuilder& b, std::size_t n) {
         // One null is used n times, so the nodes stay at two at most and only the links can run
         // out.
         b.addArray(std::vector<std::uint32_t>(n, b.addNull()));
       }},
      {"links of a dictionary",
       [](DocumentBuilder& b, std::size_t n) {
         // Every key is the same null, which would leave a single entry; 9 links must still be
         // refused for what was passed in, not for what would stay.
         b.addDictionary(std::vector<std::uint32_t>(n, b.addNull()), DuplicateKeys::kFirstWins);
       }},
      {"links added one by one",
       [](DocumentBuilder& b, std::size_t n) {
         std::uint32_t member = b.addNull();
         std::size_t begin = b.beginMembers();
         for (std::size_t i = 0; i < n; ++i) b.addMember(member);
         b.endArray(begin);
       }},
  };
  constexpr std::size_t kLimit = 8;
  for (const Case& c : cases) {
    // Each size gets a fresh builder, since room once used is not given back; 8 must pass and 9
    // throw, so the limit is inclusive.
    DocumentBuilder fits(kLimit);
    EXPECT_NO_THROW(c.fill(fits, kLimit)) << c.name;
    DocumentBuilder past(kLimit);
    EXPECT_THROW(c.fill(past, kLimit + 1), std::length_error) << c.name;
  }
}

TEST(Describe, GivesOneCanonicalText) {
  DocumentBuilder builder;
  std::vector<std::uint32_t> elements = {
      builder.addNull(),
      builder.addBoolean(true),
      builder.addInteger({true, 9223372036854775808u}),
      builder.addInteger({false, 18446744073709551615u}),
      builder.addReal(0.5),
      builder.addDate(-1.0),
      builder.addUid(7),
      builder.addData("\x01\xff"),
      builder.addString("a\"\\\n\x7f\xc3\xa9"),
  };
  std::vector<std::uint32_t> members = {builder.addString("z"), builder.addArray(elements),
                                        builder.addString("a"), builder.addBoolean(false)};
  std::uint32_t root = builder.addDictionary(members, DuplicateKeys::kFirstWins);
  // z was added first but a is printed first, as describe orders entries by key. Quote and
  // backslash gain a backslash, the two control characters become hex escapes, and the UTF-8 bytes
  // at the end pass unchanged.
  EXPECT_EQ(describe(std::move(builder).finish(root)),
            "{\"a\": false, \"z\": [null, true, -9223372036854775808, 18446744073709551615, "
            "real(0.5), date(-1), uid(7), data(01ff), \"a\\\"\\\\\\x0a\\x7f\xc3\xa9\"]}");
}

}  // namespace
}  // namespace tolvane::plist
