#include <gtest/gtest.h>

#include "plist/readers.h"

TEST(BinaryReader, Placeholder) { EXPECT_FALSE(tolvane::plist::parseBinary("").has_value()); }
