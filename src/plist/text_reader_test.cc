#include <gtest/gtest.h>

#include "plist/readers.h"

TEST(TextReader, Placeholder) { EXPECT_FALSE(tolvane::plist::parseText("").has_value()); }
