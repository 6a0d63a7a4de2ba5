#include "platform/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/test_descriptor_limit.h"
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

// A signal disposition: `handler` with `flags`, nothing blocked while it runs.
struct sigaction disposition(void (*handler)(int), int flags = 0) {
  struct sigaction action = {};
  action.sa_handler = handler;
  action.sa_flags = flags;
  sigemptyset(&action.sa_mask);
  return action;
}

TEST(StartDetached, ReportsTheStartWhateverTheCallerDoesWithChildSignals) {
  TestFolder folder;
  // The program's signal state as the kernel tells it: blocked and ignored signals, in hex.
  std::string program = folder.writeScript(
      "program", "{ sed -n 's/^Sig\\(Blk\\|Ign\\):\\t//p' /proc/$$/status; echo end; } > \"$1\"");
  // What the tool does to other signals must not reach the program either.
  sigset_t blocked, previousMask;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGUSR1);
  ASSERT_EQ(sigprocmask(SIG_BLOCK, &blocked, &previousMask), 0);
  struct sigaction ignoreUsr2 = disposition(SIG_IGN), previousUsr2;
  ASSERT_EQ(sigaction(SIGUSR2, &ignoreUsr2, &previousUsr2), 0);

  // Both leave children to be reaped by the kernel.
  const struct sigaction childSignals[] = {disposition(SIG_IGN),
                                           disposition(SIG_DFL, SA_NOCLDWAIT)};
  for (const struct sigaction& childSignal : childSignals) {
    SCOPED_TRACE(childSignal.sa_flags);
    struct sigaction previous, after;
    ASSERT_EQ(sigaction(SIGCHLD, &childSignal, &previous), 0);
    std::string record = folder.path() + "/record" + std::to_string(childSignal.sa_flags);
    const bool started = startDetached({program, record});
    const bool missingStarted = startDetached({folder.path() + "/missing"});
    ASSERT_EQ(sigaction(SIGCHLD, &previous, &after), 0);

    EXPECT_TRUE(started);
    EXPECT_FALSE(missingStarted);
    EXPECT_EQ(after.sa_handler, childSignal.sa_handler) << "the caller's disposition is back";
    EXPECT_EQ(after.sa_flags & SA_NOCLDWAIT, childSignal.sa_flags & SA_NOCLDWAIT);

    std::istringstream state(waitForRecord(record));
    std::uint64_t blockedInProgram = ~0ULL, ignoredInProgram = ~0ULL;
    state >> std::hex >> blockedInProgram >> ignoredInProgram;
    EXPECT_EQ(blockedInProgram, 0U);
    // The C library's posix_spawn leaves its own two internal signals, 32 and 33, ignored and
    // allows no other choice; every other signal is at its default.
    EXPECT_EQ(ignoredInProgram & ~(std::uint64_t{3} << 31), 0U) << std::hex << ignoredInProgram;
  }
  ASSERT_EQ(sigaction(SIGUSR2, &previousUsr2, nullptr), 0);
  ASSERT_EQ(sigprocmask(SIG_SETMASK, &previousMask, nullptr), 0);
}

TEST(StartDetached, StartsOnlyWithTheStandardDescriptorsOnDevNullOrNotAtAll) {
  TestFolder folder;
  // Above the limits tried, and above where bash keeps its script.
  constexpr int kLeaked = 50;
  int opened = open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(opened, 0);
  ASSERT_EQ(dup2(opened, kLeaked), kLeaked);
  close(opened);
  // bash, which can read its script with so few descriptors, then raises the limit for the rest.
  std::string program = folder.write("program",
                                     "#!/bin/bash\nulimit -S -n 64\n"
                                     "fds=$(for fd in 0 1 2; do readlink /proc/$$/fd/$fd; done; "
                                     "[ -e /proc/$$/fd/" +
                                         std::to_string(kLeaked) +
                                         " ] && echo leaked)\n"
                                         "{ echo \"$fds\"; echo end; } > \"$1\"\n");
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  for (rlim_t limit = 1; limit <= 5; ++limit) {
    SCOPED_TRACE(limit);
    std::string record = folder.path() + "/record" + std::to_string(limit);
    bool started;
    {
      ScopedDescriptorLimit lowered(limit);
      started = startDetached({program, record});
    }
    // Too few for the three standard descriptors: it must not start with the tool's own.
    if (limit <= 2) {
      EXPECT_FALSE(started);
    }
    if (limit == 5) {
      EXPECT_TRUE(started);
    }
    if (started) {
      EXPECT_EQ(waitForRecord(record), "/dev/null\n/dev/null\n/dev/null\nend\n");
    }
  }
  close(kLeaked);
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
