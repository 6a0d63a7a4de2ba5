// A temporary folder for tests that need real files, removed with everything in it.
#pragma once

#include <filesystem>
#include <string>

namespace tolvane::platform {

class TestFolder {
 public:
  TestFolder();
  ~TestFolder();
  TestFolder(const TestFolder&) = delete;
  TestFolder& operator=(const TestFolder&) = delete;

  const std::string& path() const { return path_; }
  // Writes `content` to the file at `relative`, making the folders on the way.
  std::string write(const std::string& relative, const std::string& content) const;
  // Writes a /bin/sh script and makes it executable.
  std::string writeScript(const std::string& relative, const std::string& body) const;

 private:
  std::string path_;
};

}  // namespace tolvane::platform
