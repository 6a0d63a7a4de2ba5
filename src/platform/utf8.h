// Decoding of the byte strings the operating system hands the process.
#pragma once

#include <string>

namespace tolvane::platform {

// `bytes` (NUL-terminated) as well-formed UTF-8: every maximal subpart of an ill-formed sequence is
// replaced by one U+FFFD. A null pointer gives the empty string.
std::string decodeUtf8(const char* bytes);

}  // namespace tolvane::platform
