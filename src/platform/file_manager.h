// What the process knows of the file system around it.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace tolvane::platform {

// The process's working directory, of any length, or nothing when it cannot be had (it was
// removed, say).
std::optional<std::string> currentDirectoryPath();

// The whole content of the regular file at `path` (links followed), or nothing when it cannot be
// read or holds `sizeLimit` bytes or more. Anything but a regular file (a folder, a FIFO, a device)
// reads as nothing, without blocking.
std::optional<std::string> readFileContents(const std::string& path, std::size_t sizeLimit);

}  // namespace tolvane::platform
