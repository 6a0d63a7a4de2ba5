// Path text helpers. They work on the text alone and never touch the file system.
#pragma once

#include <string>
#include <string_view>

namespace tolvane::platform {

// `directory` and `component` joined by one "/", with runs of "/" folded into one and a trailing
// "/" dropped ("/" alone stays "/"). An empty directory gives the component alone, an empty
// component the directory alone. A component that starts with "/" is still appended: "/tmp" and
// "/a" give
// "/tmp/a".
std::string appendPathComponent(std::string_view directory, std::string_view component);

}  // namespace tolvane::platform
