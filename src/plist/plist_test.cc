#include "plist/plist.h"

#include <gtest/gtest.h>

TEST(ParsePropertyList, EmptyInputIsNoPropertyList) {
  EXPECT_FALSE(tolvane::plist::parsePropertyList("").has_value());
}
