#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/file_open.h"
#include "image/image_error.h"
#include "image/image_file.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

// Bytes of the file read at load time. The largest emulated memory holds
// 128 KiB, so a run that uses more of an image sends an image that cannot
// fit (the download sequence refuses or warns before it sends one); the rest
// of such a file is read from the file kept open when the transfer asks for
// it, so that memory follows what the run touches, not the file.
constexpr std::int64_t kLoadedUpFront = 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// The part of the file past what was loaded up front.
class FileBacking final : public ImageBacking {
 public:
  explicit FileBacking(std::shared_ptr<ImageFile> file) : file_(std::move(file)) {}
  void Fill(std::int64_t k, unsigned char* out, std::size_t count) const override {
    while (count > 0) {
      const std::int64_t got = ReadFileAt(file_->Descriptor(), out, count, k);
      if (got < 0 && errno == EINTR) {
        continue;
      }
      if (got <= 0) {
        std::memset(out, 0xFF, count);  // the file shrank meanwhile: erased bytes
        return;
      }
      out += got;
      k += got;
      count -= static_cast<std::size_t>(got);
    }
  }
  std::int64_t UniformBytesAt(std::int64_t k, std::int64_t count,
                              unsigned char& value) const override {
    value = 0x00;
    const std::int64_t hole = HoleBytesAt(file_->Descriptor(), k);
    return hole < count ? hole : count;
  }

 private:
  std::shared_ptr<ImageFile> file_;
};

// Reads up to count bytes; fewer only at the end of the file. -1 on an error.
std::int64_t ReadFully(int fd, unsigned char* out, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::int64_t got = ReadFileAt(fd, out + done, count - done, -1);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      return -1;
    }
    if (got == 0) {
      break;
    }
    done += static_cast<std::size_t>(got);
  }
  return static_cast<std::int64_t>(done);
}

// Appends the file's first bytes to the image, up to limit bytes.
ImageError AppendHead(int fd, SparseImageBuffer& image, std::int64_t limit) {
  unsigned char chunk[kChunk];
  for (;;) {
    const std::int64_t left = limit - image.Length();
    if (left <= 0) {
      return kNoError;
    }
    const std::size_t want =
        left < static_cast<std::int64_t>(kChunk) ? static_cast<std::size_t>(left) : kChunk;
    const std::int64_t got = ReadFully(fd, chunk, want);
    if (got < 0) {
      return kCannotOpen;
    }
    if (got == 0) {
      return kNoError;
    }
    const std::int64_t used = image.Length();
    if (!image.SetLength(static_cast<std::int32_t>(used + got))) {
      return kBinaryFileTooLarge;
    }
    image.Write(static_cast<std::int32_t>(used), chunk, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < want) {
      return kNoError;
    }
  }
}

// kNoError, kCannotOpen, or kBinaryFileTooLarge: the image length is a
// signed 32-bit count, and a file that does not fit is refused rather than
// cut.
ImageError ReadFile(const std::string& fileName, SparseImageBuffer& image) {
  auto file = std::make_shared<ImageFile>(fileName);
  if (!file->IsOpen()) {
    return kCannotOpen;
  }
  if (file->Size() > INT32_MAX) {
    return kBinaryFileTooLarge;
  }
  const ImageError head = AppendHead(file->Descriptor(), image, kLoadedUpFront);
  if (head != kNoError || image.Length() < kLoadedUpFront || file->Size() <= kLoadedUpFront) {
    return head;  // the whole file (a file that shrank while read ends where it ended)
  }
  if (!image.SetLength(static_cast<std::int32_t>(file->Size()))) {
    return kBinaryFileTooLarge;
  }
  image.SetBacking(std::make_shared<FileBacking>(file));
  return kNoError;
}

}  // namespace

ImageError LoadBinaryFile(const ImageSource& source, SparseImageBuffer& image,
                          LoadedImage& loaded, Transcript& said) {
  said.Boxed("Extract the binary file ...");
  loaded.LoadAddress = source.BinaryStartAddress;
  loaded.Runs.clear();
  (void)image.SetLength(0);

  const ImageError code = ReadFile(source.FileName, image);
  if (code != kNoError) {
    (void)image.SetLength(0);
    said.Boxed("Error: the binary file could not be opened !");
    if (code == kBinaryFileTooLarge) {
      said.Boxed(std::string("        ") + ImageErrorText(code));
    }
    said.Star();
    SayWhyNotOpened(said, source.FileName, code);
    return code;
  }
  if (image.Length() > 0) {
    loaded.Runs.push_back({source.BinaryStartAddress, static_cast<std::uint32_t>(image.Length())});
  }
  said.Boxed("ok");
  said.Star();
  return kNoError;
}

}  // namespace rompush
