#include "platform/test_descriptor_limit.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

namespace tolvane::platform {

ScopedDescriptorLimit::ScopedDescriptorLimit(rlim_t soft) {
  EXPECT_EQ(getrlimit(RLIMIT_NOFILE, &previous_), 0);
  rlimit lowered = previous_;
  lowered.rlim_cur = soft;
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
}

ScopedDescriptorLimit::~ScopedDescriptorLimit() {
  EXPECT_EQ(setrlimit(RLIMIT_NOFILE, &previous_), 0);
}

rlim_t ScopedDescriptorLimit::exhausted() {
  int lowest = open("/dev/null", O_RDONLY | O_CLOEXEC);
  EXPECT_GE(lowest, 0);
  close(lowest);
  return static_cast<rlim_t>(lowest);
}

}  // namespace tolvane::platform
