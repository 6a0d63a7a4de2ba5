// The least a program can do for the help option: a static C program that writes the same bytes.
#define _POSIX_C_SOURCE 200809L
#include <unistd.h>

static const char kUsage[] =
    "Usage:\n"
    "    tolvane [option] [files]\n"
    "\n"
    "Options:\n"
    "-h, --help\tShow this message\n"
    "-p, --path\tShow the application path\n"
    "-v, --version\tShow the application version\n";

int main(void) {
  return write(STDOUT_FILENO, kUsage, sizeof kUsage - 1) == (ssize_t)(sizeof kUsage - 1) ? 0 : 1;
}
