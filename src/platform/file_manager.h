// What the process knows of the file system around it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace tolvane::platform {

// The process's working directory, of any length, or nothing when it cannot be had (it was
// removed, say).
std::optional<std::string> currentDirectoryPath();

// Why a file's content could not be had.
enum class ReadFailure : std::uint8_t {
  kUnreadable,      // no regular file there, too large, or the system refused it
  kOutOfResources,  // descriptors or memory ran out, so what is there is unknown
};

// The whole content of the regular file at `path` (links followed), or nothing when it cannot be
// read or holds `sizeLimit` bytes or more; `failure`, when given, learns why. Anything but a
// regular file (a folder, a FIFO, a device) reads as nothing, without blocking. Never throws.
std::optional<std::string> readFileContents(const std::string& path, std::size_t sizeLimit,
                                            ReadFailure* failure = nullptr);

}  // namespace tolvane::platform
