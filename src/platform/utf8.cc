#include "platform/utf8.h"

#include <cstring>

namespace tolvane::platform {
namespace {

constexpr char kReplacement[] = "\xEF\xBF\xBD";  // U+FFFD

}  // namespace

std::string decodeUtf8(const char* bytes) {
  if (bytes == nullptr) return std::string();
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  const std::size_t size = std::strlen(bytes);
  std::string out;
  out.reserve(size);
  std::size_t at = 0;
  while (at < size) {
    const unsigned char lead = in[at];
    if (lead < 0x80) {
      out += static_cast<char>(lead);
      ++at;
      continue;
    }
    // The length of the sequence `lead` starts, and the range its second byte must fall in; the
    // narrower ranges keep out overlong forms, surrogates and code points above U+10FFFF.
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      if (lead == 0xE0) low = 0xA0;
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      if (lead == 0xF0) low = 0x90;
      if (lead == 0xF4) high = 0x8F;
    }
    // The longest prefix that could still begin a well-formed sequence is one maximal subpart.
    std::size_t valid = length == 0 ? 0 : 1;
    while (valid < length && at + valid < size) {
      const unsigned char next = in[at + valid];
      const bool inRange = valid == 1 ? next >= low && next <= high : next >= 0x80 && next <= 0xBF;
      if (!inRange) break;
      ++valid;
    }
    if (length != 0 && valid == length) {
      out.append(bytes + at, length);
      at += length;
    } else {
      out += kReplacement;
      at += valid == 0 ? 1 : valid;
    }
  }
  return out;
}

}  // namespace tolvane::platform
