#include "platform/file_manager.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "platform/test_descriptor_limit.h"
#include "platform/test_folder.h"

namespace tolvane::platform {
namespace {

// Puts the process back in the folder it was in when the test began.
class RestoreWorkingDirectory {
 public:
  RestoreWorkingDirectory() : fd_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {}
  ~RestoreWorkingDirectory() {
    EXPECT_EQ(fchdir(fd_), 0);
    close(fd_);
  }

 private:
  int fd_;
};

TEST(CurrentDirectoryPath, IsTheWholePathAlsoBeyondAPage) {
  TestFolder folder;
  RestoreWorkingDirectory restore;
  ASSERT_EQ(chdir(folder.path().c_str()), 0);
  std::string expected = std::filesystem::canonical(folder.path()).string();
  const std::string step(200, 'd');
  for (int i = 0; i < 30; ++i) {  // about 6,000 bytes, more than the kernel's page
    ASSERT_EQ(mkdir(step.c_str(), 0700), 0);
    ASSERT_EQ(chdir(step.c_str()), 0);
    expected += "/" + step;
  }
  EXPECT_EQ(currentDirectoryPath(), expected);
}

TEST(CurrentDirectoryPath, IsNothingOnceTheFolderIsRemoved) {
  TestFolder folder;
  RestoreWorkingDirectory restore;
  std::string gone = folder.path() + "/gone";
  ASSERT_EQ(mkdir(gone.c_str(), 0700), 0);
  ASSERT_EQ(chdir(gone.c_str()), 0);
  ASSERT_EQ(rmdir(gone.c_str()), 0);
  EXPECT_EQ(currentDirectoryPath(), std::nullopt);
}

TEST(ReadFileContents, ReadsRegularFilesWholeAndNothingElse) {
  TestFolder folder;
  const std::string content("a\0b\xff", 4);
  std::string file = folder.write("file", content);
  std::string link = folder.path() + "/link";
  ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
  std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  EXPECT_EQ(readFileContents(file, 100), content);
  EXPECT_EQ(readFileContents(link, 100), content);
  EXPECT_EQ(readFileContents(folder.write("empty", ""), 100), "");
  EXPECT_EQ(readFileContents(file, 4), std::nullopt);  // the limit is exclusive
  EXPECT_EQ(readFileContents(file, 5), content);
  EXPECT_EQ(readFileContents(folder.path(), 100), std::nullopt);
  EXPECT_EQ(readFileContents(fifo, 100), std::nullopt);  // and it must not block
  EXPECT_EQ(readFileContents("/dev/zero", 100), std::nullopt);
  EXPECT_EQ(readFileContents(folder.path() + "/missing", 100), std::nullopt);

  // A file whose size says nothing of its content: all of it comes past what fstat told.
  std::optional<std::string> maps = readFileContents("/proc/self/maps", 1 << 24);
  ASSERT_TRUE(maps);
  EXPECT_TRUE(!maps->empty() && maps->back() == '\n') << maps->size();
  EXPECT_EQ(readFileContents("/proc/self/maps", 10), std::nullopt) << "the limit holds there too";
}

TEST(ReadFileContents, TellsAShortageOfDescriptorsFromAFileThatCannotBeRead) {
  TestFolder folder;
  std::string file = folder.write("file", "content");
  std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string unreadable[] = {folder.path() + "/missing", folder.path(), fifo,
                                    folder.write("large", std::string(10, 'x')), "/proc/self/maps"};
  for (const std::string& path : unreadable) {
    ReadFailure failure = ReadFailure::kOutOfResources;
    EXPECT_EQ(readFileContents(path, 10, &failure), std::nullopt) << path;
    EXPECT_EQ(failure, ReadFailure::kUnreadable) << path;
  }

  ScopedDescriptorLimit limit(ScopedDescriptorLimit::exhausted());
  // Without a descriptor the system does not even say whether a file is there.
  for (const std::string& path : {file, folder.path() + "/missing"}) {
    ReadFailure failure = ReadFailure::kUnreadable;
    EXPECT_EQ(readFileContents(path, 100, &failure), std::nullopt) << path;
    EXPECT_EQ(failure, ReadFailure::kOutOfResources) << path;
  }
}

}  // namespace
}  // namespace tolvane::platform
