#include <gtest/gtest.h>

#include "plist/readers.h"

TEST(XmlReader, Placeholder) { EXPECT_FALSE(tolvane::plist::parseXml("").has_value()); }
