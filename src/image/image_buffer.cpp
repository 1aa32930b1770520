#include "image/image_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace rompush {
namespace {

[[noreturn]] void IndexOutOfRange(std::int32_t k, std::int32_t length) {
  std::fprintf(stderr, "rompush: image index %d out of range (length %d)\n", static_cast<int>(k),
               static_cast<int>(length));
  std::abort();
}

void CheckSpan(std::int32_t k, std::size_t count, std::int32_t length) {
  if (k < 0 || k >= length || count > static_cast<std::size_t>(length - k)) {
    IndexOutOfRange(k, length);  // the span starting at k does not fit
  }
}

}  // namespace

bool TByteDynArray::SetLength(std::int32_t n) {
  if (n < 0) {
    return false;
  }
  try {
    bytes_.resize(static_cast<std::size_t>(n));
    if (static_cast<std::size_t>(n) < bytes_.capacity() / 2) {
      bytes_.shrink_to_fit();
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  return true;
}

void TByteDynArray::Write(std::int32_t k, const unsigned char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::memcpy(bytes_.data() + k, bytes, count);
}

void TByteDynArray::Read(std::int32_t k, unsigned char* out, std::size_t count) const {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::memcpy(out, bytes_.data() + k, count);
}

unsigned char& TByteDynArray::operator[](std::int32_t k) {
  if (k < 0 || k >= Length()) {
    IndexOutOfRange(k, Length());
  }
  return bytes_[static_cast<std::size_t>(k)];
}

unsigned char TByteDynArray::operator[](std::int32_t k) const {
  if (k < 0 || k >= Length()) {
    IndexOutOfRange(k, Length());
  }
  return bytes_[static_cast<std::size_t>(k)];
}

}  // namespace rompush
