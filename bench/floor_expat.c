// The least a reader of an XML property list can cost: read the file, run expat over it with no
// handlers, and say whether it was well formed.
#define _POSIX_C_SOURCE 200809L
#include <expat.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  int fd = open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info;
  if (fd < 0 || fstat(fd, &info) != 0) return 2;
  size_t size = (size_t)info.st_size;
  char* bytes = malloc(size + 1);
  if (bytes == NULL) return 2;
  size_t filled = 0;
  while (filled < size) {
    ssize_t got = read(fd, bytes + filled, size - filled);
    if (got <= 0) return 2;
    filled += (size_t)got;
  }
  close(fd);

  XML_Parser parser = XML_ParserCreate(NULL);
  if (parser == NULL) return 2;
  int wellFormed = XML_Parse(parser, bytes, (int)filled, XML_TRUE) == XML_STATUS_OK;
  XML_ParserFree(parser);
  free(bytes);
  return wellFormed ? 0 : 1;
}
