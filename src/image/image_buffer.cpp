/*
 * Stores a byte image in 64 KiB pages that are allocated on first write. Write and the writable
 * index go through ResidentPage, which fills a new page with what its bytes read as before; Read
 * copies from held pages and asks FillUnwritten for the rest, so it allocates no page. SetLength
 * must come first, since it sizes the page table that the others index after checking against
 * length_.
 */
#include "image/image_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>

namespace rompush {
namespace {

constexpr std::size_t kPage = SparseImageBuffer::kPageSize;

[[noreturn]] void IndexOutOfRange(std::int32_t k, std::int32_t length) {
  std::fprintf(stderr, "rompush: image index %d out of range (length %d)\n", static_cast<int>(k),
               static_cast<int>(length));
  std::abort();
}

void CheckSpan(std::int32_t k, std::size_t count, std::int32_t length) {
  // Comparing count with length - k avoids the sum k + count, which could overflow. With length 10
  // and k 8, a count of 2 fits and 3 aborts.
  if (k < 0 || k >= length || count > static_cast<std::size_t>(length - k)) {
    IndexOutOfRange(k, length);  // the span starting at k does not fit
  }
}

std::size_t PagesFor(std::int32_t length) {
  // Rounds up: 0 bytes need 0 pages, 65536 need 1, 65537 need 2.
  return (static_cast<std::size_t>(length) + kPage - 1) / kPage;
}

}  // namespace

bool SparseImageBuffer::SetLength(std::int32_t n) {
  if (n < 0) {
    return false;
  }
  if (n == 0) {
    backing_.reset();
  }
  try {
    pages_.resize(PagesFor(n));
    if (pages_.size() < pages_.capacity() / 2) {
      pages_.shrink_to_fit();
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  // Bytes cut off in the last page read as unwritten if the length grows again.
  if (n < length_ && n % kPage != 0 && pages_.back()) {
    // Cutting to 70000 bytes keeps 4464 in the second page and clears the other 61072. A length of
    // 0 fails the remainder test first, so back() is not called on an empty table.
    std::memset(pages_.back().get() + n % kPage, 0xFF, kPage - n % kPage);
  }
  length_ = n;
  return true;
}

void SparseImageBuffer::FillUnwritten(std::int64_t k, unsigned char* out, std::size_t count) const {
  if (backing_) {
    backing_->Fill(k, out, count);
  } else {
    std::memset(out, 0xFF, count);
  }
}

unsigned char* SparseImageBuffer::ResidentPage(std::size_t index) {
  Page& page = pages_[index];
  if (!page) {
    page.reset(new unsigned char[kPage]);
    // The whole page is filled because the caller may store only part of it.
    FillUnwritten(static_cast<std::int64_t>(index * kPage), page.get(), kPage);
  }
  return page.get();
}

void SparseImageBuffer::Write(std::int32_t k, const unsigned char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::size_t at = static_cast<std::size_t>(k);
  while (count > 0) {
    const std::size_t inPage = at % kPage;
    // A write of 10 bytes at 65530 takes 6 here and 4 in the next round.
    const std::size_t n = count < kPage - inPage ? count : kPage - inPage;
    std::memcpy(ResidentPage(at / kPage) + inPage, bytes, n);
    at += n;
    bytes += n;
    count -= n;
  }
}

void SparseImageBuffer::Read(std::int32_t k, unsigned char* out, std::size_t count) const {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::size_t at = static_cast<std::size_t>(k);
  while (count > 0) {
    const std::size_t inPage = at % kPage;
    const std::size_t n = count < kPage - inPage ? count : kPage - inPage;
    if (const Page& page = pages_[at / kPage]) {
      std::memcpy(out, page.get() + inPage, n);
    } else {
      FillUnwritten(static_cast<std::int64_t>(at), out, n);
    }
    at += n;
    out += n;
    count -= n;
  }
}

unsigned char& SparseImageBuffer::operator[](std::int32_t k) {
  if (k < 0 || k >= Length()) {
    IndexOutOfRange(k, Length());
  }
  const auto at = static_cast<std::size_t>(k);
  return ResidentPage(at / kPage)[at % kPage];
}

unsigned char SparseImageBuffer::operator[](std::int32_t k) const {
  unsigned char byte = 0;
  Read(k, &byte, 1);
  return byte;
}

std::int32_t SparseImageBuffer::UniformBytesAt(std::int32_t k, unsigned char& value) const {
  if (k < 0 || k >= length_) {
    return 0;
  }
  std::size_t page = static_cast<std::size_t>(k) / kPage;
  while (page < pages_.size() && !pages_[page]) {
    ++page;
  }
  // If the page of byte k is held, end is that page's start and the answer is 0. With k 70000 and
  // page 3 the first held one from there, end is 196608 and the run 126608 bytes.
  const std::int64_t end = std::min<std::int64_t>(static_cast<std::int64_t>(page) * kPage, length_);
  if (end <= k) {
    return 0;
  }
  if (!backing_) {
    value = 0xFF;
    return static_cast<std::int32_t>(end - k);
  }
  return static_cast<std::int32_t>(backing_->UniformBytesAt(k, end - k, value));
}

std::size_t SparseImageBuffer::ResidentPages() const {
  std::size_t count = 0;
  for (const Page& page : pages_) {
    count += page ? 1 : 0;
  }
  return count;
}

}  // namespace rompush
