#include "file_reading.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>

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

namespace {

// Inflates a gzip stream (one member or several in a row) held in packed.
bool inflateGzip(const std::string &packed, std::string *text, std::string *why) {
  z_stream z;
  memset(&z, 0, sizeof z);
  // 15 + 32: a zlib or gzip header, found from the data.
  if (inflateInit2(&z, 15 + 32) != Z_OK) {
    *why = "cannot start the gzip decoder";
    return false;
  }
  size_t fed = 0;
  // avail_in is 32 bits wide: the input goes in in slices.
  auto feed = [&] {
    const size_t slice = std::min(packed.size() - fed, static_cast<size_t>(1) << 30);
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.data() + fed));
    z.avail_in = static_cast<uInt>(slice);
    fed += slice;
  };
  feed();
  char buffer[65536];
  int rc = Z_OK;
  while (true) {
    if (z.avail_in == 0 && fed < packed.size()) feed();
    z.next_out = reinterpret_cast<Bytef *>(buffer);
    z.avail_out = sizeof buffer;
    rc = inflate(&z, Z_NO_FLUSH);
    text->append(buffer, sizeof buffer - z.avail_out);
    if (rc == Z_STREAM_END) {
      // Members in a row read as one file, as gzip reads them.
      if (z.avail_in == 0 && fed == packed.size()) break;
      if (inflateReset(&z) != Z_OK) break;
      continue;
    }
    if (rc != Z_OK) break;
    if (z.avail_in == 0 && fed == packed.size() && z.avail_out != 0) {
      rc = Z_BUF_ERROR;
      break;
    }
  }
  inflateEnd(&z);
  if (rc == Z_STREAM_END) return true;
  *why = rc == Z_BUF_ERROR ? "the gzip data is cut short" : "the gzip data is damaged";
  return false;
}

bool gzipped(const std::string &text) {
  return text.size() >= 2 && static_cast<unsigned char>(text[0]) == 0x1f && static_cast<unsigned char>(text[1]) == 0x8b;
}

}  // namespace

bool readRegularFile(const char *path, std::string *text, std::string *why) {
  FILE *file = openRegularFile(path, why);
  if (!file) return false;
  std::string raw;
  struct stat info;
  if (fstat(fileno(file), &info) == 0 && info.st_size > 0) raw.reserve(static_cast<size_t>(info.st_size));
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, file)) > 0) raw.append(buffer, n);
  const bool ok = !ferror(file);
  if (!ok) *why = strerror(errno);
  fclose(file);
  if (!ok) return false;
  if (!gzipped(raw)) {
    if (text->empty())
      text->swap(raw);
    else
      text->append(raw);
    return true;
  }
  return inflateGzip(raw, text, why);
}

}  // namespace vltr
