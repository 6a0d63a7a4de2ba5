// Lowers the process's soft limit on descriptors for a test, the hard limit left as it was.
#pragma once

#include <sys/resource.h>

namespace tolvane::platform {

class ScopedDescriptorLimit {
 public:
  explicit ScopedDescriptorLimit(rlim_t soft);
  ~ScopedDescriptorLimit();
  ScopedDescriptorLimit(const ScopedDescriptorLimit&) = delete;
  ScopedDescriptorLimit& operator=(const ScopedDescriptorLimit&) = delete;

  // The limit at which the next descriptor cannot be had: the lowest one not open.
  static rlim_t exhausted();

 private:
  rlimit previous_;
};

}  // namespace tolvane::platform
