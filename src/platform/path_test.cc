#include <gtest/gtest.h>

TEST(path, Builds) {}
