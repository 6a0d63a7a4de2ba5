#include "launcher.h"

#include <cstdio>
#include <memory>
#include <new>
#include <utility>

#include "platform/file_manager.h"
#include "platform/path.h"
#include "platform/workspace.h"
#include "plist/plist.h"

namespace tolvane {
namespace {

// Has no final line feed, because writeMessage adds one.
constexpr std::string_view kUsage =
    "Usage:\n"
    "    tolvane [option] [files]\n"
    "\n"
    "Options:\n"
    "-h, --help\tShow this message\n"
    "-p, --path\tShow the application path\n"
    "-v, --version\tShow the application version";

// One message: the text and a line feed, written to standard output as one unit. A failed write is
// not reported; there is nobody to tell.
void writeMessage(std::string_view text) {
  // Holding the stream's lock over both writes keeps another thread's output from landing between
  // the text and its line feed. The lock is recursive, so the stdio calls inside can take it
  // again.
  flockfile(stdout);
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  funlockfile(stdout);
}

// The answer of `step`, or its "nothing" (an empty optional, false) when memory runs out on the
// way: the tool then says what it says when the step finds nothing, and goes on.
template <typename Step>
auto nothingWhenMemoryRunsOut(Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::bad_alloc&) {
    return {};
  }
}

// `workspace` is null when it could not be had; it then finds nothing and starts nothing.
void showApplicationPath(Launcher& launcher, platform::Workspace* workspace) {
  if (std::optional<std::string> path = nothingWhenMemoryRunsOut([&] {
        return workspace ? workspace->fullPathForApplication(applicationName()) : std::nullopt;
      })) {
    writeMessage(*path);
  } else {
    launcher.reportMissingApplication();
  }
}

// "short (build)", when the dictionary holds both versions as strings.
std::optional<std::string> versionLine(const std::optional<InfoDictionary>& info) {
  if (!info) return std::nullopt;
  std::optional<plist::Value> shortVersion = info->find("CFBundleShortVersionString");
  std::optional<std::string_view> shortText =
      shortVersion ? shortVersion->asString() : std::nullopt;
  if (!shortText) return std::nullopt;
  std::optional<plist::Value> build = info->find("CFBundleVersion");
  std::optional<std::string_view> buildText = build ? build->asString() : std::nullopt;
  if (!buildText) return std::nullopt;
  std::string line;
  line.reserve(shortText->size() + buildText->size() + 3);
  line.append(*shortText).append(" (").append(*buildText).append(")");
  return line;
}

void showVersion(Launcher& launcher) {
  if (std::optional<std::string> line =
          nothingWhenMemoryRunsOut([&] { return versionLine(launcher.infoDictionary()); })) {
    writeMessage(*line);
  } else {
    launcher.reportMissingApplication();
  }
}

// The arguments, read through the object; nothing when memory for the copy ran out, and then the
// run cannot know what it was asked and does nothing.
std::optional<std::vector<std::string>> readArguments(const Launcher& launcher) {
  return nothingWhenMemoryRunsOut([&] { return std::optional(launcher.arguments()); });
}

// Offers every argument, also after one was accepted, and starts the application when none was.
void openFilesOrStart(Launcher& launcher, platform::Workspace* workspace) {
  const std::optional<std::vector<std::string>> files = readArguments(launcher);
  if (!files) return;
  bool accepted = false;
  for (const std::string& file : *files) {
    if (launcher.openFile(file)) accepted = true;
  }
  if (!accepted && workspace) {
    nothingWhenMemoryRunsOut([&] { return workspace->launchApplication(applicationName()); });
  }
}

}  // namespace

const std::string& applicationName() {
  static const std::string name = "Tolvane.app";
  return name;
}

std::optional<InfoDictionary> InfoDictionary::fromPropertyList(const plist::Value& topLevel) {
  if (topLevel.kind() != plist::Kind::kDictionary) return std::nullopt;
  // Only the top level is checked; a nested dictionary may have other kinds of key. An empty
  // dictionary passes.
  for (std::size_t i = 0; i < topLevel.size(); ++i) {
    if (topLevel.key(i).kind() != plist::Kind::kString) return std::nullopt;
  }
  return InfoDictionary(topLevel);
}

Launcher::Launcher(std::vector<std::string> processArguments) {
  // Without this guard, begin() + 1 would step past the end of an empty list.
  if (!processArguments.empty()) {
    arguments_.assign(std::make_move_iterator(processArguments.begin() + 1),
                      std::make_move_iterator(processArguments.end()));
  }
}

Launcher::~Launcher() = default;

std::vector<std::string> Launcher::arguments() const { return arguments_; }

void Launcher::setArguments(std::vector<std::string> arguments) {
  arguments_ = std::move(arguments);
}

std::vector<std::string>& Launcher::mutableArguments() { return arguments_; }

void Launcher::run() {
  // Held for the whole run: the path option and the start use this one workspace.
  std::shared_ptr<platform::Workspace> workspace =
      nothingWhenMemoryRunsOut([] { return platform::sharedWorkspace(); });
  applicationName();

  const std::optional<std::vector<std::string>> commandLine = readArguments(*this);
  if (!commandLine) return;
  if (!commandLine->empty()) {
    const std::string& first = commandLine->front();
    if (first == "-p" || first == "--path") return showApplicationPath(*this, workspace.get());
    if (first == "-v" || first == "--version") return showVersion(*this);
    if (first == "-h" || first == "--help") return writeMessage(kUsage);
  }
  openFilesOrStart(*this, workspace.get());
}

void Launcher::reportMissingApplication() { writeMessage("Unable to locate Tolvane.app."); }

bool Launcher::openFile(const std::string& fileName) {
  if (fileName.empty()) return false;
  return nothingWhenMemoryRunsOut([&] {
    std::shared_ptr<platform::Workspace> workspace = platform::sharedWorkspace();
    const std::string& application = applicationName();
    if (workspace->openFile(fileName, application)) return true;
    std::string directory = platform::currentDirectoryPath().value_or(std::string());
    return workspace->openFile(platform::appendPathComponent(directory, fileName), application);
  });
}

std::optional<InfoDictionary> Launcher::infoDictionary() {
  return nothingWhenMemoryRunsOut([]() -> std::optional<InfoDictionary> {
    std::optional<std::string> bundle = platform::sharedWorkspace()->fullPathForApplication(
        applicationName());  // the workspace is let go as soon as it has answered
    if (!bundle) return std::nullopt;
    std::optional<plist::Value> top;
    {
      std::optional<std::string> bytes = platform::readFileContents(
          platform::appendPathComponent(*bundle, "Contents/Info.plist"), plist::kMaxInputSize);
      if (!bytes) return std::nullopt;
      top = plist::parsePropertyList(*bytes);
    }
    if (!top) return std::nullopt;
    return InfoDictionary::fromPropertyList(*top);
  });
}

}  // namespace tolvane
