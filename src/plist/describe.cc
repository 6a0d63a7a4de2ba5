/*
 * Turns a value into one line of text by walking it depth first with its own stack, so deep
 * nesting costs heap rather than call stack. Scalars are written straight to the output, while a
 * container writes its opening bracket and becomes a frame holding its members. The loop takes one
 * member at a time from the top frame and closes the bracket once none are left. Dictionary
 * entries are sorted by key text first, so their stored order doesn't show.
 */
#include "plist/describe.h"

#include <algorithm>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

namespace tolvane::plist {
namespace {

// Names NaN and the infinities itself, since printf may add a sign or payload to a NaN. For the
// rest, 17 significant digits are enough to tell any two different doubles apart.
void appendNumber(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
  } else if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
  } else {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    out += text;
  }
}

void appendQuoted(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : text) {
    auto byte = static_cast<unsigned char>(c);
    // Escaping the backslash as well keeps a literal \x0a in the text distinct from a newline
    // byte, which is written as \x0a.
    if (c == '\\' || c == '"') {
      out += '\\';
      out += c;
    } else if (byte < 0x20 || byte == 0x7f) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 15];
    } else {
      // Bytes from 0x80 up pass through unchanged, so UTF-8 text stays readable.
      out += c;
    }
  }
  out += '"';
}

// Describes a value that is no container.
void appendScalar(std::string& out, const Value& value) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (value.kind()) {
    case Kind::kNull:
      out += "null";
      break;
    case Kind::kBoolean:
      out += *value.asBoolean() ? "true" : "false";
      break;
    case Kind::kInteger: {
      Integer integer = *value.asInteger();
      char text[32];
      // Sign and magnitude are printed separately because the magnitude uses all 64 bits, which a
      // signed type couldn't hold.
      std::snprintf(text, sizeof text, "%s%" PRIu64, integer.negative ? "-" : "", integer.magnitude);
      out += text;
      break;
    }
    case Kind::kReal:
      // The wrapper keeps real 1, written real(1), distinct from integer 1.
      out += "real(";
      appendNumber(out, *value.asReal());
      out += ')';
      break;
    case Kind::kDate:
      out += "date(";
      appendNumber(out, *value.asDate());
      out += ')';
      break;
    case Kind::kUid:
      out += "uid(" + std::to_string(*value.asUid()) + ')';
      break;
    case Kind::kData: {
      out += "data(";
      std::string_view bytes = *value.asData();
      for (char c : bytes) {
        out += kHex[static_cast<unsigned char>(c) >> 4];
        out += kHex[static_cast<unsigned char>(c) & 15];
      }
      out += ')';
      break;
    }
    case Kind::kString:
      appendQuoted(out, *value.asString());
      break;
    case Kind::kArray:
    case Kind::kDictionary:
      break;
  }
}

// One open container: its members in the order they are described.
struct Frame {
  Value container;
  std::vector<std::pair<std::string, Value>> members;  // key text (dictionaries), member
  std::size_t next = 0;
};

Frame open(const Value& container) {
  Frame frame{container, {}, 0};
  bool dictionary = container.kind() == Kind::kDictionary;
  for (std::size_t i = 0; i < container.size(); ++i) {
    if (dictionary) {
      std::string key;  // no reader gives a container as a key
      appendScalar(key, container.key(i));
      frame.members.emplace_back(std::move(key), container.value(i));
    } else {
      frame.members.emplace_back(std::string(), container.element(i));
    }
  }
  if (dictionary) {
    // Compares key texts, not values, so integer key 10 comes before 9. Keys with equal text keep
    // their stored order.
    std::stable_sort(frame.members.begin(), frame.members.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return frame;
}

}  // namespace

std::string describe(const Value& value) {
  std::string out;
  std::vector<Frame> stack;
  auto visit = [&](const Value& item) {
    if (item.kind() == Kind::kArray) {
      out += '[';
      stack.push_back(open(item));
    } else if (item.kind() == Kind::kDictionary) {
      out += '{';
      stack.push_back(open(item));
    } else {
      appendScalar(out, item);
    }
  };
  visit(value);
  while (!stack.empty()) {
    Frame& top = stack.back();
    // An empty container ends here on its first turn, giving [] or {}.
    if (top.next == top.members.size()) {
      out += top.container.kind() == Kind::kArray ? ']' : '}';
      stack.pop_back();
      continue;
    }
    if (top.next > 0) out += ", ";
    // The position moves on before visit runs, because visit may push a frame and leave top
    // dangling.
    auto& [key, member] = top.members[top.next++];
    if (top.container.kind() == Kind::kDictionary) {
      out += key;
      out += ": ";
    }
    Value item = member;  // `top` may move when visit pushes
    visit(item);
  }
  return out;
}

}  // namespace tolvane::plist
