#include "platform/disk_workspace.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "platform/file_manager.h"
#include "platform/path.h"
#include "platform/process.h"
#include "plist/plist.h"

namespace tolvane::platform {
namespace {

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

// A NUL would end the name where the system reads it, so "sh\0x" would start "sh".
bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
}

bool isAbsolute(const char* folder) { return folder != nullptr && folder[0] == '/'; }

}  // namespace

std::optional<std::string> homeFolder(const char* home, const char* passwordFile, uid_t user) {
  if (home != nullptr && home[0] != '\0') {
    if (!isAbsolute(home)) return std::nullopt;
    return home;
  }
  // The password file is read directly: the tool is linked statically, and a static program
  // cannot load the name-service modules that getpwuid may call on.
  struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
  };
  std::unique_ptr<std::FILE, FileCloser> users(std::fopen(passwordFile, "re"));
  if (users == nullptr) return std::nullopt;
  while (const passwd* entry = fgetpwent(users.get())) {
    if (entry->pw_uid == user) {
      if (!isAbsolute(entry->pw_dir)) return std::nullopt;
      return entry->pw_dir;
    }
  }
  return std::nullopt;
}

std::optional<std::string> bundleExecutableName(const std::string& bundlePath,
                                                std::string_view applicationName) {
  ReadFailure readFailure;
  std::optional<std::string> info = readFileContents(
      appendPathComponent(bundlePath, "Contents/Info.plist"), plist::kMaxInputSize, &readFailure);
  if (!info && readFailure == ReadFailure::kOutOfResources) return std::nullopt;
  if (info) {
    plist::ParseFailure parseFailure;
    std::optional<plist::Value> top = plist::parsePropertyList(*info, &parseFailure);
    if (!top && parseFailure == plist::ParseFailure::kOutOfMemory) return std::nullopt;
    std::optional<plist::Value> executable = top ? top->find("CFBundleExecutable") : std::nullopt;
    std::optional<std::string_view> name = executable ? executable->asString() : std::nullopt;
    if (name) {
      if (!isPlainFileName(*name)) return std::nullopt;
      return std::string(*name);
    }
  }
  std::string_view stem = applicationName;
  if (stem.ends_with(".app")) stem.remove_suffix(4);
  return std::string(stem);
}

std::optional<std::string> DiskWorkspace::fullPathForApplication(std::string_view applicationName) {
  auto findIn = [applicationName](std::string_view folder) -> std::optional<std::string> {
    std::string candidate = appendPathComponent(folder, "Applications") + "/";
    candidate += applicationName;
    if (!isDirectory(candidate)) return std::nullopt;
    return candidate;
  };
  if (std::optional<std::string> home = homeFolder(std::getenv("HOME"), "/etc/passwd", getuid())) {
    if (std::optional<std::string> found = findIn(*home)) return found;
  }
  return findIn("/");
}

std::optional<std::string> DiskWorkspace::applicationProgram(std::string_view applicationName) {
  std::optional<std::string> bundle = fullPathForApplication(applicationName);
  if (!bundle) return std::nullopt;
  auto cached = executableNames_.find(*bundle);
  if (cached == executableNames_.end()) {
    cached =
        executableNames_.emplace(*bundle, bundleExecutableName(*bundle, applicationName)).first;
  }
  const std::optional<std::string>& name = cached->second;
  if (!name) return std::nullopt;
  std::string program = *bundle + "/Contents/MacOS/" + *name;
  if (!isExecutableFile(program)) return std::nullopt;
  return program;
}

bool DiskWorkspace::openFile(std::string_view path, std::string_view applicationName) {
  std::optional<std::string> program = applicationProgram(applicationName);
  if (!program) return false;
  std::string file(path);
  struct stat info;
  if (stat(file.c_str(), &info) != 0) return false;
  if (!file.starts_with('/')) {
    std::optional<std::string> directory = currentDirectoryPath();
    if (!directory) return false;
    file = *directory + "/" + file;
  }
  return startDetached({*program, file});
}

bool DiskWorkspace::launchApplication(std::string_view applicationName) {
  std::optional<std::string> program = applicationProgram(applicationName);
  return program && startDetached({*program});
}

}  // namespace tolvane::platform
