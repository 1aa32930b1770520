#include "image/image_buffer.h"

#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>

namespace rompush {
namespace {

[[noreturn]] void IndexOutOfRange(std::int32_t k, std::int32_t length) {
  std::fprintf(stderr, "rompush: image index %d out of range (length %d)\n", static_cast<int>(k),
               static_cast<int>(length));
  std::abort();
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
