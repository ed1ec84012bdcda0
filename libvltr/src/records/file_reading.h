// Opening the files that readers of the library take from their callers.
#pragma once

#include <stdio.h>

#include <string>

namespace vltr {

// Opens path for reading when it names a regular file.  A directory, a
// device (such as /dev/zero, which never ends), a FIFO or a socket is
// refused before it is opened, so the call never blocks; why then gets a
// short text ("not a regular file: a directory", or strerror's text).
FILE *openRegularFile(const char *path, std::string *why);
// The whole of a regular file, inflated when it is gzip data; false with why
// set otherwise.
bool readRegularFile(const char *path, std::string *text, std::string *why);

}  // namespace vltr
