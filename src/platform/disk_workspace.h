// The workspace of this machine: applications are bundles in the Applications folders.
#pragma once

#include <sys/types.h>

#include <map>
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

 private:
  // The path of the program to start for the application, or nothing when it has none it may run.
  std::optional<std::string> applicationProgram(std::string_view applicationName);

  // The program name each bundle's Info.plist gave, by bundle path: read once, however many files
  // are handed over.
  std::map<std::string, std::optional<std::string>> executableNames_;
};

// The user's home folder: `home` (the HOME variable, null when unset) when it is not empty, else
// the home folder of `user`'s entry in the password file at `passwordFile`. Nothing when that is no
// absolute path, or there is no such entry: a relative one would be looked up from wherever the
// tool happens to run.
std::optional<std::string> homeFolder(const char* home, const char* passwordFile, uid_t user);

// The name of the bundle's program: the Info.plist's CFBundleExecutable when it is a string, else
// the bundle's name without ".app". Nothing when the Info.plist names something that is no plain
// file name, since starting it would reach outside the bundle's program folder, or when the
// Info.plist could not be read or parsed for lack of descriptors or memory, since what it names
// is then unknown.
std::optional<std::string> bundleExecutableName(const std::string& bundlePath,
                                                std::string_view applicationName);

}  // namespace tolvane::platform
