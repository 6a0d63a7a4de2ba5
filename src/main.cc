#include <csignal>
#include <string>
#include <vector>

#include "launcher.h"
#include "platform/utf8.h"

int main(int argc, char** argv) {
  // A reader that went away must not turn the exit status into a signal; output is best effort.
  std::signal(SIGPIPE, SIG_IGN);

  // The run answers memory that runs out within itself; what is left (no room even for the argument
  // list) ends the tool quietly, with the same status as every other run.
  try {
    std::vector<std::string> processArguments;
    processArguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) {
      processArguments.push_back(tolvane::platform::decodeUtf8(argv[i]));
    }
    tolvane::Launcher launcher(processArguments);
    launcher.run();
  } catch (...) {
  }
  return 0;
}
