#include <csignal>
#include <string>
#include <vector>

#include "launcher.h"
#include "platform/utf8.h"

int main(int argc, char** argv) {
  // A reader that went away must not turn the exit status into a signal; output is best effort.
  std::signal(SIGPIPE, SIG_IGN);

  std::vector<std::string> processArguments;
  processArguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
  for (int i = 0; i < argc; ++i) processArguments.push_back(tolvane::platform::decodeUtf8(argv[i]));

  {
    tolvane::Launcher launcher(processArguments);
    launcher.run();
  }
  return 0;
}
