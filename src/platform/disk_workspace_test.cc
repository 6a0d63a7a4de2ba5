#include <gtest/gtest.h>

TEST(disk_workspace, Builds) {}
