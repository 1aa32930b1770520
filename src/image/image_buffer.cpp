#include "image/image_buffer.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace rompush {
namespace {

constexpr std::int64_t kStretch = static_cast<std::int64_t>(SparseImageBuffer::kStretchSize);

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

std::int64_t StretchEnd(const std::pair<const std::int32_t, std::vector<unsigned char>>& stretch) {
  return std::int64_t{stretch.first} + static_cast<std::int64_t>(stretch.second.size());
}

// Appends count bytes to a stretch; its memory grows by doubling up to the
// stretch size, so a stretch that is full holds no spare bytes.
void AppendToStretch(std::vector<unsigned char>& bytes, const unsigned char* more,
                     std::size_t count) {
  const std::size_t size = bytes.size() + count;
  if (size > bytes.capacity()) {
    bytes.reserve(std::min(SparseImageBuffer::kStretchSize,
                           std::max({size, 2 * bytes.capacity(), std::size_t{64}})));
  }
  bytes.insert(bytes.end(), more, more + count);
}

}  // namespace

bool SparseImageBuffer::SetLength(std::int32_t n) {
  if (n < 0) {
    return false;
  }
  if (n == 0) {
    backing_.reset();
  }
  held_.erase(held_.lower_bound(n), held_.end());
  if (!held_.empty() && StretchEnd(*held_.rbegin()) > n) {
    // Bytes cut off read as unwritten if the length grows again.
    std::vector<unsigned char>& last = held_.rbegin()->second;
    last.resize(static_cast<std::size_t>(n - held_.rbegin()->first));
    last.shrink_to_fit();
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

SparseImageBuffer::Stretches::const_iterator SparseImageBuffer::StretchHolding(
    std::int32_t k) const {
  auto after = held_.upper_bound(k);
  if (after == held_.begin()) {
    return held_.end();
  }
  const auto stretch = std::prev(after);
  return k < StretchEnd(*stretch) ? stretch : held_.end();
}

void SparseImageBuffer::Write(std::int32_t k, const unsigned char* bytes, std::size_t count) {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::int64_t at = k;
  const std::int64_t end = at + static_cast<std::int64_t>(count);
  while (at < end) {
    const auto next = held_.upper_bound(static_cast<std::int32_t>(at));
    const std::int64_t nextFirst =
        next == held_.end() ? end : std::min<std::int64_t>(end, next->first);
    std::int64_t n = 0;
    if (next != held_.begin()) {
      auto& [first, held] = *std::prev(next);
      const std::int64_t heldEnd = first + static_cast<std::int64_t>(held.size());
      if (at < heldEnd) {  // over bytes held already
        n = std::min(end, heldEnd) - at;
        std::memcpy(held.data() + (at - first), bytes, static_cast<std::size_t>(n));
      } else if (at == heldEnd && static_cast<std::int64_t>(held.size()) < kStretch) {
        n = std::min(nextFirst, first + kStretch) - at;  // right after them
        AppendToStretch(held, bytes, static_cast<std::size_t>(n));
      }
    }
    if (n == 0) {  // a new stretch, up to the next one
      n = std::min(nextFirst, at + kStretch) - at;
      std::vector<unsigned char> fresh;
      AppendToStretch(fresh, bytes, static_cast<std::size_t>(n));
      held_.emplace_hint(next, static_cast<std::int32_t>(at), std::move(fresh));
    }
    at += n;
    bytes += n;
  }
}

void SparseImageBuffer::Read(std::int32_t k, unsigned char* out, std::size_t count) const {
  if (count == 0) {
    return;
  }
  CheckSpan(k, count, Length());
  std::int64_t at = k;
  const std::int64_t end = at + static_cast<std::int64_t>(count);
  auto stretch = StretchHolding(k);
  if (stretch == held_.end()) {
    stretch = held_.upper_bound(k);
  }
  while (at < end) {
    std::int64_t n = 0;
    if (stretch != held_.end() && stretch->first <= at) {
      n = std::min(end, StretchEnd(*stretch)) - at;
      std::memcpy(out, stretch->second.data() + (at - stretch->first), static_cast<std::size_t>(n));
      ++stretch;
    } else {
      n = (stretch == held_.end() ? end : std::min<std::int64_t>(end, stretch->first)) - at;
      FillUnwritten(at, out, static_cast<std::size_t>(n));
    }
    at += n;
    out += n;
  }
}

unsigned char& SparseImageBuffer::operator[](std::int32_t k) {
  if (k < 0 || k >= Length()) {
    IndexOutOfRange(k, Length());
  }
  if (StretchHolding(k) == held_.end()) {
    unsigned char byte = 0;
    FillUnwritten(k, &byte, 1);
    Write(k, &byte, 1);
  }
  auto stretch = std::prev(held_.upper_bound(k));
  return stretch->second[static_cast<std::size_t>(k - stretch->first)];
}

unsigned char SparseImageBuffer::operator[](std::int32_t k) const {
  unsigned char byte = 0;
  Read(k, &byte, 1);
  return byte;
}

std::int32_t SparseImageBuffer::UniformBytesAt(std::int32_t k, unsigned char& value) const {
  if (k < 0 || k >= length_ || StretchHolding(k) != held_.end()) {
    return 0;
  }
  const auto next = held_.upper_bound(k);
  const std::int64_t end = next == held_.end() ? length_ : next->first;
  if (!backing_) {
    value = 0xFF;
    return static_cast<std::int32_t>(end - k);
  }
  return static_cast<std::int32_t>(backing_->UniformBytesAt(k, end - k, value));
}

std::int32_t SparseImageBuffer::HeldBytesAt(std::int32_t k) const {
  const auto stretch = StretchHolding(k);
  return stretch == held_.end() ? 0 : static_cast<std::int32_t>(StretchEnd(*stretch) - k);
}

std::size_t SparseImageBuffer::HeldBytes() const {
  std::size_t count = 0;
  for (const auto& stretch : held_) {
    count += stretch.second.size();
  }
  return count;
}

}  // namespace rompush
