// The desktop workspace: finds applications by bundle name, hands files to them and starts them.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tolvane::platform {

class Workspace {
 public:
  virtual ~Workspace() = default;

  // The full path of the application bundle named `applicationName`, or nothing when none is found.
  virtual std::optional<std::string> fullPathForApplication(std::string_view applicationName) = 0;
  // Whether the application accepted the file at `path`.
  virtual bool openFile(std::string_view path, std::string_view applicationName) = 0;
  // Whether the application was started.
  virtual bool launchApplication(std::string_view applicationName) = 0;
};

// The one workspace of the process. Every call gives a new hold on the same object.
std::shared_ptr<Workspace> sharedWorkspace();

// While one of these lives, sharedWorkspace() answers with whatever `source` gives, so that tests
// can put a workspace of their own in place of the real one and see every time it is obtained.
class ScopedWorkspaceSource {
 public:
  using Source = std::function<std::shared_ptr<Workspace>()>;

  explicit ScopedWorkspaceSource(Source source);
  ~ScopedWorkspaceSource();
  ScopedWorkspaceSource(const ScopedWorkspaceSource&) = delete;
  ScopedWorkspaceSource& operator=(const ScopedWorkspaceSource&) = delete;

 private:
  Source previous_;
};

}  // namespace tolvane::platform
