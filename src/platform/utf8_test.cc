#include <gtest/gtest.h>

TEST(utf8, Builds) {}
