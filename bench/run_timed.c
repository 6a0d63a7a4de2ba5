// Runs several commands in turn, round after round, and prints one line per run: the command's
// index, its whole-process wall time in nanoseconds and its peak resident set in kilobytes.
//
//   run_timed ROUNDS COMMAND [--- COMMAND]...
//
// A command is leading NAME=VALUE words for its environment, then the program and its arguments.
// Its standard output and error go to /dev/null. The order is reversed every other round, so that
// no command always runs just after the same neighbour.
#define _GNU_SOURCE
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

enum { kMaxCommands = 64 };

typedef struct {
  char** argv;
  char** envp;
} Command;

static char** environmentWith(char** overrides, int count) {
  int inherited = 0;
  while (environ[inherited] != NULL) ++inherited;
  char** envp = calloc((size_t)(inherited + count + 1), sizeof *envp);
  if (envp == NULL) exit(2);
  int used = 0;
  for (int i = 0; i < inherited; ++i) {
    int replaced = 0;
    for (int j = 0; j < count; ++j) {
      size_t nameLength = (size_t)(strchr(overrides[j], '=') - overrides[j]) + 1;
      if (strncmp(environ[i], overrides[j], nameLength) == 0) replaced = 1;
    }
    if (!replaced) envp[used++] = environ[i];
  }
  for (int j = 0; j < count; ++j) envp[used++] = overrides[j];
  return envp;
}

static long long nowNanoseconds(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (long long)now.tv_sec * 1000000000LL + now.tv_nsec;
}

static void runOnce(int index, const Command* command, posix_spawn_file_actions_t* actions) {
  pid_t child;
  long long start = nowNanoseconds();
  if (posix_spawn(&child, command->argv[0], actions, NULL, command->argv, command->envp) != 0) {
    fprintf(stderr, "run_timed: cannot start %s\n", command->argv[0]);
    exit(2);
  }
  int status;
  struct rusage usage;
  if (wait4(child, &status, 0, &usage) != child) exit(2);
  long long elapsed = nowNanoseconds() - start;
  if (!WIFEXITED(status)) {
    fprintf(stderr, "run_timed: %s did not exit normally\n", command->argv[0]);
    exit(2);
  }
  printf("%d %lld %ld\n", index, elapsed, usage.ru_maxrss);
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: run_timed ROUNDS COMMAND [--- COMMAND]...\n");
    return 2;
  }
  int rounds = atoi(argv[1]);
  Command commands[kMaxCommands];
  int count = 0;
  for (int i = 2; i < argc && count < kMaxCommands;) {
    int first = i;
    while (i < argc && strcmp(argv[i], "---") != 0) ++i;
    int programAt = first;
    while (programAt < i && strchr(argv[programAt], '=') != NULL) ++programAt;
    if (programAt == i) return 2;
    argv[i < argc ? i : argc] = NULL;  // ends this command's argument list
    commands[count].argv = argv + programAt;
    commands[count].envp = environmentWith(argv + first, programAt - first);
    ++count;
    ++i;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  for (int round = 0; round < rounds; ++round) {
    for (int step = 0; step < count; ++step) {
      int index = round % 2 == 0 ? step : count - 1 - step;
      runOnce(index, &commands[index], &actions);
    }
  }
  return 0;
}
