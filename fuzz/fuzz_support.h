// Pieces the fuzz targets share: a silent context, a reader that turns the
// fuzz input into values, and a check that aborts so that libFuzzer keeps
// the input that broke an expectation.
#pragma once

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "ondrix.h"

#define FUZZ_CHECK(cond, ...)                                  \
  do {                                                         \
    if (!(cond)) {                                             \
      fprintf(stderr, "fuzz check failed: %s: ", #cond);       \
      fprintf(stderr, __VA_ARGS__);                            \
      fputc('\n', stderr);                                     \
      abort();                                                 \
    }                                                          \
  } while (0)

// With ODX_FUZZ_TRACE set in the environment the library's text and the
// results go to stderr, for looking into one input.
inline bool tracing() {
  static const bool on = getenv("ODX_FUZZ_TRACE") != nullptr;
  return on;
}

inline int discardText(const char *text, void *) {
  if (tracing()) fputs(text, stderr);
  return 0;
}

// Output goes to a callback that drops it: no screen text, and no
// ondrix.log, which openLogFile never opens while a callback is installed.
inline ODX_context *newSilentContext() { return ODX_new_puts(discardText, nullptr); }

// Frees a context and insists that the release succeeds; LeakSanitizer
// reports anything it left behind.
inline void freeSilentContext(ODX_context *ctx) {
  int rc = ODX_free(&ctx);
  FUZZ_CHECK(rc == 0 && ctx == nullptr, "ODX_free returned %d", rc);
}

// Reads values from the fuzz input front to back; once the input is used
// up every read gives 0 and exhausted() is true.
class ByteReader {
 public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}

  bool exhausted() const { return pos_ >= size_; }

  uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }

  uint16_t u16() {
    uint16_t low = byte();
    return (uint16_t)(low | (uint16_t)byte() << 8);
  }

  uint32_t u32() {
    uint32_t value = 0;
    for (int i = 0; i < 4; i++) value |= (uint32_t)byte() << (8 * i);
    return value;
  }

  int32_t i32() { return (int32_t)u32(); }

  double rawDouble() {
    uint64_t bits = (uint64_t)u32() | (uint64_t)u32() << 32;
    double value;
    memcpy(&value, &bits, sizeof value);
    return value;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t pos_ = 0;
};
