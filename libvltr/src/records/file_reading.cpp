#include "file_reading.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vltr {

namespace {

const char *kindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "not a regular file: a directory";
  if (S_ISFIFO(mode)) return "not a regular file: a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "not a regular file: a device";
  if (S_ISSOCK(mode)) return "not a regular file: a socket";
  return "not a regular file";
}

}  // namespace

FILE *openRegularFile(const char *path, std::string *why) {
  struct stat info;
  if (stat(path, &info) != 0) {
    *why = strerror(errno);
    return nullptr;
  }
  if (!S_ISREG(info.st_mode)) {
    *why = kindOf(info.st_mode);
    return nullptr;
  }
  // The path may have been replaced since the stat: open without blocking
  // and look again at what was opened.
  const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *why = strerror(errno);
    return nullptr;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *why = kindOf(info.st_mode);
    close(fd);
    return nullptr;
  }
  FILE *file = fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) == 0 ? fdopen(fd, "rb") : nullptr;
  if (!file) {
    *why = strerror(errno);
    close(fd);
  }
  return file;
}

bool readRegularFile(const char *path, std::string *text, std::string *why) {
  FILE *file = openRegularFile(path, why);
  if (!file) return false;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) text->append(buffer, n);
  const bool ok = !ferror(file);
  if (!ok) *why = strerror(errno);
  fclose(file);
  return ok;
}

}  // namespace vltr
