#include "platform/file_manager.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace tolvane::platform {

std::optional<std::string> currentDirectoryPath() {
  std::string path(256, '\0');
  for (;;) {
    if (getcwd(path.data(), path.size()) != nullptr) {
      path.resize(path.find('\0'));
      return path;
    }
    if (errno != ERANGE) return std::nullopt;
    path.resize(path.size() * 2);
  }
}

std::optional<std::string> readFileContents(const std::string& path, std::size_t sizeLimit,
                                            ReadFailure* failure) {
  ReadFailure unused;
  ReadFailure& why = failure != nullptr ? *failure : unused;
  why = ReadFailure::kUnreadable;
  // The one way out without content: a shortage of descriptors or memory says nothing of the file.
  auto fail = [&why](int error) -> std::optional<std::string> {
    if (error == EMFILE || error == ENFILE || error == ENOMEM) why = ReadFailure::kOutOfResources;
    return std::nullopt;
  };

  // O_NONBLOCK keeps the open of a FIFO from waiting for a writer; it is closed unread below.
  int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(errno);
  struct FileCloser {
    int fd;
    ~FileCloser() { close(fd); }
  } closer{fd};

  struct stat info;
  if (fstat(fd, &info) != 0) return fail(errno);
  if (!S_ISREG(info.st_mode) || static_cast<std::uint64_t>(info.st_size) >= sizeLimit) {
    return fail(0);
  }

  try {
    // Read the size fstat gave, then on to the end in case the file grew meanwhile.
    std::string content(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t filled = 0;
    for (;;) {
      char spill[4096];
      const bool intoContent = filled < content.size();
      char* target = intoContent ? content.data() + filled : spill;
      std::size_t room = intoContent ? content.size() - filled : sizeof spill;
      ssize_t got = read(fd, target, room);
      if (got < 0) {
        if (errno == EINTR) continue;
        return fail(errno);
      }
      if (got == 0) break;
      if (intoContent) {
        filled += static_cast<std::size_t>(got);
      } else {
        if (content.size() + static_cast<std::size_t>(got) >= sizeLimit) return fail(0);
        content.append(spill, static_cast<std::size_t>(got));
        filled = content.size();
      }
    }
    content.resize(filled);
    return content;
  } catch (const std::bad_alloc&) {
    return fail(ENOMEM);
  }
}

}  // namespace tolvane::platform
