/*
 * Finds application bundles by name and starts their programs. A request passes along one chain:
 * the name becomes a bundle folder, the bundle's Info.plist or its own name gives the program's
 * file name, that file must be executable, and startDetached runs it. A failure at any step ends
 * in nothing or false before a process is started. No state is kept between calls, so HOME and the
 * disk are consulted afresh each time.
 */
#include "platform/disk_workspace.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/file_manager.h"
#include "platform/path.h"
#include "platform/process.h"
#include "plist/plist.h"

namespace tolvane::platform {
namespace {

std::string homeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  // The password file is read directly: the tool is linked statically, and a static program
  // cannot load the name-service modules that getpwuid may call on.
  std::FILE* users = std::fopen("/etc/passwd", "re");
  if (users == nullptr) return "";
  std::string folder;
  const uid_t self = getuid();
  while (const passwd* user = fgetpwent(users)) {
    // The first entry with this user id decides. fgetpwent reuses one static record, so the folder
    // is copied out before the file is closed.
    if (user->pw_uid == self) {
      if (user->pw_dir != nullptr) folder = user->pw_dir;
      break;
    }
  }
  std::fclose(users);
  return folder;
}

bool isDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// The regular-file test matters because access with X_OK also succeeds on a folder that may be
// searched.
bool isExecutableFile(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && access(path.c_str(), X_OK) == 0;
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos;
}

// The path of the program to start for the application, or nothing when it has none it may run.
std::optional<std::string> applicationProgram(DiskWorkspace& workspace,
                                              std::string_view applicationName) {
  std::optional<std::string> bundle = workspace.fullPathForApplication(applicationName);
  if (!bundle) return std::nullopt;
  std::optional<std::string> name = bundleExecutableName(*bundle, applicationName);
  if (!name) return std::nullopt;
  std::string program = *bundle + "/Contents/MacOS/" + *name;
  if (!isExecutableFile(program)) return std::nullopt;
  return program;
}

}  // namespace

std::optional<std::string> bundleExecutableName(const std::string& bundlePath,
                                                std::string_view applicationName) {
  std::optional<std::string> info = readFileContents(
      appendPathComponent(bundlePath, "Contents/Info.plist"), plist::kMaxInputSize);
  if (info) {
    std::optional<plist::Value> top = plist::parsePropertyList(*info);
    std::optional<plist::Value> executable = top ? top->find("CFBundleExecutable") : std::nullopt;
    std::optional<std::string_view> name = executable ? executable->asString() : std::nullopt;
    if (name) {
      // A string that fails here ends the lookup without falling back to the bundle's name; a
      // missing, oversized or unparsable Info.plist, or a value of another type, does fall back.
      if (!isPlainFileName(*name)) return std::nullopt;
      return std::string(*name);
    }
  }
  std::string_view stem = applicationName;
  if (stem.ends_with(".app")) stem.remove_suffix(4);
  return std::string(stem);
}

std::optional<std::string> DiskWorkspace::fullPathForApplication(std::string_view applicationName) {
  // Joining through appendPathComponent absorbs a trailing slash in HOME: "/home/u/" gives
  // "/home/u/Applications".
  const std::string folders[] = {appendPathComponent(homeFolder(), "Applications"),
                                 "/Applications"};
  for (const std::string& folder : folders) {
    std::string candidate = folder + "/" + std::string(applicationName);
    if (isDirectory(candidate)) return candidate;
  }
  return std::nullopt;
}

bool DiskWorkspace::openFile(std::string_view path, std::string_view applicationName) {
  std::optional<std::string> program = applicationProgram(*this, applicationName);
  if (!program) return false;
  std::string file(path);
  struct stat info;
  // The file must exist before anything is started, since startDetached reports only whether the
  // program itself could be executed.
  if (stat(file.c_str(), &info) != 0) return false;
  // The argument is made absolute so that its meaning does not hang on the program's working
  // directory: "a.txt" in /home/u becomes "/home/u/a.txt".
  if (!file.starts_with('/')) {
    std::optional<std::string> directory = currentDirectoryPath();
    if (!directory) return false;
    file = *directory + "/" + file;
  }
  return startDetached({*program, file});
}

bool DiskWorkspace::launchApplication(std::string_view applicationName) {
  std::optional<std::string> program = applicationProgram(*this, applicationName);
  return program && startDetached({*program});
}

}  // namespace tolvane::platform
