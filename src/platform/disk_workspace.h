// The workspace of this machine: applications are bundles in the Applications folders.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/workspace.h"

namespace tolvane::platform {

// An application named "Name.app" is the first directory of that name in $HOME/Applications, then
// in /Applications. Its program is Contents/MacOS/ and the CFBundleExecutable of its Info.plist, or
// "Name" when the Info.plist names none; files are handed to the program as its one argument.
class DiskWorkspace final : public Workspace {
 public:
  std::optional<std::string> fullPathForApplication(std::string_view applicationName) override;
  bool openFile(std::string_view path, std::string_view applicationName) override;
  bool launchApplication(std::string_view applicationName) override;
};

// The name of the bundle's program: the Info.plist's CFBundleExecutable when it is a string, else
// the bundle's name without ".app". Nothing when the Info.plist names something that is no plain
// file name, since starting it would reach outside the bundle's program folder.
std::optional<std::string> bundleExecutableName(const std::string& bundlePath,
                                                std::string_view applicationName);

}  // namespace tolvane::platform
