/*
 * Creates a uniquely named folder under the system's temporary directory, fills it on request and
 * deletes the whole tree on destruction.
 */
#include "platform/test_folder.h"

#include <stdlib.h>

#include <fstream>

namespace tolvane::platform {

TestFolder::TestFolder() {
  // mkdtemp replaces the X's in place, so it needs a writable string.
  std::string pattern = (std::filesystem::temp_directory_path() / "tolvane-test-XXXXXX").string();
  path_ = mkdtemp(pattern.data());
}

TestFolder::~TestFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string TestFolder::write(const std::string& relative, const std::string& content) const {
  std::filesystem::path file = std::filesystem::path(path_) / relative;
  std::filesystem::create_directories(file.parent_path());
  // The temporary stream closes at the end of this statement, so the content is written out before
  // the path is returned.
  std::ofstream(file, std::ios::binary) << content;
  return file.string();
}

std::string TestFolder::writeScript(const std::string& relative, const std::string& body) const {
  std::string file = write(relative, "#!/bin/sh\n" + body + "\n");
  std::filesystem::permissions(file, std::filesystem::perms::owner_all);
  return file;
}

}  // namespace tolvane::platform
