// Starting programs that outlive the tool.
#pragma once

#include <string>
#include <vector>

namespace tolvane::platform {

// Starts the program at `arguments[0]` with `arguments` as its argument vector, never through a
// shell: in a session of its own, with standard input, output and error on /dev/null and no other
// descriptor of the tool, the environment and current directory inherited. Does not wait for it and
// leaves no child behind. True once the program has really started (its exec succeeded).
bool startDetached(const std::vector<std::string>& arguments);

}  // namespace tolvane::platform
