/*
 * Joins two path texts by passing both, and the slash between them, through one filter that drops
 * a slash following another.
 */
#include "platform/path.h"

namespace tolvane::platform {

std::string appendPathComponent(std::string_view directory, std::string_view component) {
  std::string joined;
  joined.reserve(directory.size() + 1 + component.size());
  auto append = [&joined](std::string_view text) {
    for (char c : text) {
      if (c == '/' && !joined.empty() && joined.back() == '/') continue;
      joined += c;
    }
  };
  append(directory);
  if (!directory.empty() && !component.empty()) append("/");
  append(component);
  // The size check spares the root: "//" folds to "/" and stays.
  if (joined.size() > 1 && joined.back() == '/') joined.pop_back();
  return joined;
}

}  // namespace tolvane::platform
