// The text of one row, column or set name in 16 bytes: names of up to 15
// bytes (nearly all of them) sit in the object itself, longer ones on the
// heap.  A problem of a million columns holds its names in 16 MB instead
// of the 32 MB of a std::string each.
#pragma once

#include <stdint.h>
#include <string.h>

#include <string>

namespace vltr {

class NameText {
 public:
  NameText() noexcept { clear(); }
  NameText(const std::string &text) { assign(text.data(), text.size()); }  // NOLINT: implicit as a string is
  NameText(const char *text) { assign(text, strlen(text)); }              // NOLINT
  NameText(const NameText &other) { assign(other.data(), other.size()); }
  NameText(NameText &&other) noexcept {
    memcpy(bytes_, other.bytes_, sizeof bytes_);
    other.clear();
  }
  ~NameText() { release(); }

  NameText &operator=(const NameText &other) {
    if (this != &other) {
      NameText copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  NameText &operator=(NameText &&other) noexcept {
    if (this != &other) {
      release();
      memcpy(bytes_, other.bytes_, sizeof bytes_);
      other.clear();
    }
    return *this;
  }
  NameText &operator=(const std::string &text) { return *this = NameText(text); }

  bool onHeap() const { return static_cast<unsigned char>(bytes_[kTag]) == kHeapTag; }
  size_t size() const { return onHeap() ? heapLength() : kInline - static_cast<size_t>(bytes_[kTag]); }
  bool empty() const { return size() == 0; }
  const char *data() const { return onHeap() ? heapText() : bytes_; }
  const char *c_str() const { return data(); }
  std::string str() const { return std::string(data(), size()); }
  operator std::string() const { return str(); }  // NOLINT: names read as strings

  bool operator==(const NameText &other) const { return equals(other.data(), other.size()); }
  bool operator!=(const NameText &other) const { return !(*this == other); }
  bool operator==(const std::string &text) const { return equals(text.data(), text.size()); }
  bool operator!=(const std::string &text) const { return !(*this == text); }

 private:
  // Inline: the text, a terminating 0, and in the last byte 15 minus the
  // length (so that a name of 15 bytes ends in the 0 of its own tag).
  // Heap: a pointer to the text (0-terminated) and its length, the last
  // byte kHeapTag.
  static constexpr size_t kInline = 15;
  static constexpr size_t kTag = 15;
  static constexpr unsigned char kHeapTag = 0xFF;

  void clear() noexcept {
    memset(bytes_, 0, sizeof bytes_);
    bytes_[kTag] = static_cast<char>(kInline);
  }
  void release() noexcept {
    if (onHeap()) delete[] heapText();
  }
  char *heapText() const {
    char *p;
    memcpy(&p, bytes_, sizeof p);
    return p;
  }
  size_t heapLength() const {
    uint32_t n;
    memcpy(&n, bytes_ + sizeof(char *), sizeof n);
    return n;
  }
  void assign(const char *text, size_t length) {
    if (length <= kInline) {
      clear();
      memcpy(bytes_, text, length);
      bytes_[kTag] = static_cast<char>(kInline - length);
      return;
    }
    char *p = new char[length + 1];
    memcpy(p, text, length);
    p[length] = '\0';
    const uint32_t n = static_cast<uint32_t>(length);
    memset(bytes_, 0, sizeof bytes_);
    memcpy(bytes_, &p, sizeof p);
    memcpy(bytes_ + sizeof(char *), &n, sizeof n);
    bytes_[kTag] = static_cast<char>(kHeapTag);
  }
  bool equals(const char *text, size_t length) const { return size() == length && memcmp(data(), text, length) == 0; }

  char bytes_[16];
};

static_assert(sizeof(NameText) == 16, "a name takes 16 bytes");

inline bool operator==(const std::string &text, const NameText &name) { return name == text; }
inline bool operator!=(const std::string &text, const NameText &name) { return name != text; }

}  // namespace vltr
