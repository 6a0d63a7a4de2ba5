#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/test_folder.h"

namespace tolvane::platform {
namespace {

// The text the started program wrote to `file`, once it has written its last line.
std::string waitForRecord(const std::string& file) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    if (text.str().find("end\n") != std::string::npos) return text.str();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return "";
}

TEST(StartDetached, StartsTheProgramAloneWithItsArguments) {
  TestFolder folder;
  std::string record = folder.path() + "/record";
  // A descriptor the tool has open without close-on-exec must not reach the program.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 3);
  std::string program =
      folder.writeScript("program",
                         "fds=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done); "
                         "{ printf '%s|' \"$@\"; echo; "
                         "[ \"$(cut -d' ' -f6 /proc/$$/stat)\" = \"$$\" ] && echo own-session; "
                         "echo \"$fds\"; "
                         "[ -e /proc/$$/fd/" +
                             std::to_string(leaked) +
                             " ] && echo leaked; "
                             "echo end; } > '" +
                             record + "'");

  EXPECT_TRUE(startDetached({program, "a b", "", "$(x)"}));
  EXPECT_EQ(waitForRecord(record),
            "a b||$(x)|\nown-session\n/dev/null\n/dev/null\n/dev/null\nend\n");
  close(leaked);

  // Nothing is left for the tool to reap.
  EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
}

TEST(StartDetached, FailsWhenTheProgramCannotBeExecuted) {
  TestFolder folder;
  std::string plain = folder.write("plain", "#!/bin/sh\nexit 0\n");
  std::string noShebang = folder.write("no-shebang", "touch '" + folder.path() + "/ran'\n");
  std::filesystem::permissions(noShebang, std::filesystem::perms::owner_all);

  EXPECT_FALSE(startDetached({plain}));
  EXPECT_FALSE(startDetached({folder.path() + "/missing"}));
  EXPECT_FALSE(startDetached({folder.path()}));
  // Never handed to a shell in place of the program.
  EXPECT_FALSE(startDetached({noShebang}));
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/ran"));
  EXPECT_FALSE(startDetached({}));
}

}  // namespace
}  // namespace tolvane::platform
