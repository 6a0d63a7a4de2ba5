#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace tolvane::platform {
namespace {

// A spawn object made by `init` and, when that succeeded, released by `destroy` with it.
template <typename Object, int (*init)(Object*), int (*destroy)(Object*)>
struct SpawnObject {
  SpawnObject() = default;
  SpawnObject(const SpawnObject&) = delete;
  SpawnObject& operator=(const SpawnObject&) = delete;
  ~SpawnObject() {
    if (ready) destroy(&object);
  }

  Object object;
  const bool ready = init(&object) == 0;
};

using FileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// The three standard descriptors on /dev/null and every other one closed. The others go first, so
// that /dev/null can be opened into a free descriptor however few the limit allows. Any step the
// limit refuses (the C library turns down descriptors at or above it) leaves the program unstarted.
bool prepareDescriptors(posix_spawn_file_actions_t& actions) {
  return posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1) == 0 &&
         posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0) == 0 &&
         posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0) == 0 &&
         posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO) == 0;
}

// A session of its own, and signals as a fresh process has them: all at their default, none
// blocked.
bool prepareAttributes(posix_spawnattr_t& attributes) {
  sigset_t all, none;
  return sigfillset(&all) == 0 && sigemptyset(&none) == 0 &&
         posix_spawnattr_setsigdefault(&attributes, &all) == 0 &&
         posix_spawnattr_setsigmask(&attributes, &none) == 0 &&
         posix_spawnattr_setflags(
             &attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
}

// SIGCHLD at its default while it lives. Where the caller left it ignored, the kernel would reap
// the intermediate itself and waitpid could not tell how it ended.
class DefaultChildSignal {
 public:
  DefaultChildSignal() {
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    set_ = sigemptyset(&byDefault.sa_mask) == 0 && sigaction(SIGCHLD, &byDefault, &previous_) == 0;
  }
  ~DefaultChildSignal() {
    if (set_) sigaction(SIGCHLD, &previous_, nullptr);
  }
  DefaultChildSignal(const DefaultChildSignal&) = delete;
  DefaultChildSignal& operator=(const DefaultChildSignal&) = delete;

  bool set() const { return set_; }

 private:
  struct sigaction previous_ {};
  bool set_;
};

}  // namespace

bool startDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return false;
  std::vector<char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  FileActions files;
  SpawnAttributes spawn;
  if (!files.ready || !spawn.ready) return false;
  if (!prepareDescriptors(files.object) || !prepareAttributes(spawn.object)) return false;

  DefaultChildSignal childSignal;
  if (!childSignal.set()) return false;

  // The program is the child of a short-lived intermediate process, so it is not the tool's child
  // and never needs reaping; the intermediate's exit status says whether the exec succeeded.
  // posix_spawn, not posix_spawnp: the path is used as it is, and a failed exec is reported.
  pid_t intermediate = fork();
  if (intermediate < 0) return false;
  if (intermediate == 0) {
    pid_t program;
    _exit(posix_spawn(&program, argv[0], &files.object, &spawn.object, argv.data(), environ) == 0
              ? 0
              : 1);
  }

  int status = 0;
  while (waitpid(intermediate, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace tolvane::platform
