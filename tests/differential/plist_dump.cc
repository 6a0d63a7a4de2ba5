// Prints one line per file named on the command line: the canonical text of the property list it
// holds, or "none" when it holds none. The differential checker compares these lines.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "plist/describe.h"
#include "plist/plist.h"

namespace {

std::optional<std::string> readWholeFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return std::nullopt;
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  if (file.bad()) return std::nullopt;
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::optional<std::string> bytes = readWholeFile(argv[i]);
    if (!bytes) {
      std::fprintf(stderr, "plist_dump: cannot read %s\n", argv[i]);
      return 2;
    }
    std::optional<tolvane::plist::Value> value = tolvane::plist::parsePropertyList(*bytes);
    std::string line = value ? tolvane::plist::describe(*value) : "none";
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stdout);
  }
  return std::fflush(stdout) == 0 ? 0 : 2;
}
