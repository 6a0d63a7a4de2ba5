/*
 * Checks appendPathComponent with a single parameterised test run over a table of directory,
 * component and expected result.
 */
#include "platform/path.h"

#include <gtest/gtest.h>

#include <tuple>

namespace tolvane::platform {
namespace {

class AppendPathComponent
    : public testing::TestWithParam<std::tuple<const char*, const char*, const char*>> {};

TEST_P(AppendPathComponent, JoinsWithOneSeparator) {
  auto [directory, component, expected] = GetParam();
  EXPECT_EQ(appendPathComponent(directory, component), expected);
}

// In the row with "/tmp//x///" and "y//z/", the directory folds to "/tmp/x/", the separator is
// dropped as a repeat, and the last slash goes at the end. The rows with ".", "../x" and a space
// pin down that components are neither resolved nor trimmed, and the last row that UTF-8 bytes
// pass through unchanged.
INSTANTIATE_TEST_SUITE_P(
    Table, AppendPathComponent,
    testing::Values(std::make_tuple("/tmp", "a", "/tmp/a"), std::make_tuple("/tmp/", "a", "/tmp/a"),
                    std::make_tuple("/tmp", "/a", "/tmp/a"), std::make_tuple("/", "a", "/a"),
                    std::make_tuple("/", "/", "/"), std::make_tuple("//", "", "/"),
                    std::make_tuple("/tmp//x///", "y//z/", "/tmp/x/y/z"),
                    std::make_tuple("", "a//b/", "a/b"), std::make_tuple("/tmp/", "", "/tmp"),
                    std::make_tuple("", "", ""), std::make_tuple("rel", "b", "rel/b"),
                    std::make_tuple("/cwd", " ", "/cwd/ "), std::make_tuple("/cwd", ".", "/cwd/."),
                    std::make_tuple("/cwd", "../x", "/cwd/../x"),
                    std::make_tuple("/b.app", "Contents/Info.plist", "/b.app/Contents/Info.plist"),
                    std::make_tuple("/d\xC3\xA9j\xC3\xA0", "\xE2\x82\xAC",
                                    "/d\xC3\xA9j\xC3\xA0/\xE2\x82\xAC")));

}  // namespace
}  // namespace tolvane::platform
