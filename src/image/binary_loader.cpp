#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include "base/file_open.h"
#include "console/console.h"
#include "image/intel_hex_reader.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

// Bytes of a regular file read at load time. The largest emulated memory
// holds 128 KiB, so a run that uses more of an image sends an image that
// cannot fit (the download sequence refuses or warns before it sends one);
// the rest of such a file is read from the file kept open when the transfer
// asks for it, so that memory follows what the run touches, not the file.
constexpr std::int64_t kLoadedUpFront = 1024 * 1024;
constexpr std::size_t kChunk = 64 * 1024;

// Owns a file descriptor.
class FileHandle {
 public:
  explicit FileHandle(int fd) : fd_(fd) {}
  ~FileHandle() { CloseFileDescriptor(fd_); }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  int Get() const { return fd_; }

 private:
  int fd_;
};

// The part of the file past what was loaded up front.
class FileBacking final : public ImageBacking {
 public:
  explicit FileBacking(std::shared_ptr<FileHandle> file) : file_(std::move(file)) {}
  void Fill(std::int64_t k, unsigned char* out, std::size_t count) const override {
    while (count > 0) {
      const std::int64_t got = ReadFileAt(file_->Get(), out, count, k);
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

 private:
  std::shared_ptr<FileHandle> file_;
};

enum class ReadOutcome { Loaded, ReadFailed, TooLarge };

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

// Appends the file's bytes to the image as they come, up to limit bytes
// (-1: all); the length is a signed 32-bit count: a stream that does not
// fit is refused rather than cut.
ReadOutcome AppendStream(int fd, SparseImageBuffer& image, std::int64_t limit) {
  unsigned char chunk[kChunk];
  for (;;) {
    std::size_t want = kChunk;
    if (limit >= 0) {
      const std::int64_t left = limit - image.Length();
      if (left <= 0) {
        return ReadOutcome::Loaded;
      }
      want = left < static_cast<std::int64_t>(kChunk) ? static_cast<std::size_t>(left) : kChunk;
    }
    const std::int64_t got = ReadFully(fd, chunk, want);
    if (got < 0) {
      return ReadOutcome::ReadFailed;
    }
    if (got == 0) {
      return ReadOutcome::Loaded;
    }
    const std::int64_t used = image.Length();
    if (used + got > INT32_MAX || !image.SetLength(static_cast<std::int32_t>(used + got))) {
      return ReadOutcome::TooLarge;
    }
    image.Write(static_cast<std::int32_t>(used), chunk, static_cast<std::size_t>(got));
    if (static_cast<std::size_t>(got) < want) {
      return ReadOutcome::Loaded;
    }
  }
}

ReadOutcome ReadFile(const char* fileName, SparseImageBuffer& image) {
  auto file = std::make_shared<FileHandle>(OpenFileDescriptorForReading(fileName));
  if (file->Get() < 0) {
    return ReadOutcome::ReadFailed;
  }
  FileStatus info;
  if (!StatusOfOpenFile(file->Get(), info) || info.Kind == FileKind::Directory) {
    return ReadOutcome::ReadFailed;
  }
  if (info.Kind != FileKind::Regular) {
    return AppendStream(file->Get(), image, -1);  // a pipe or device: as it comes
  }
  if (info.Size > INT32_MAX) {
    return ReadOutcome::TooLarge;
  }
  const ReadOutcome head = AppendStream(file->Get(), image, kLoadedUpFront);
  if (head != ReadOutcome::Loaded || image.Length() < kLoadedUpFront ||
      info.Size <= kLoadedUpFront) {
    return head;  // the whole file (a file that shrank while read ends where it ended)
  }
  if (!image.SetLength(static_cast<std::int32_t>(info.Size))) {
    return ReadOutcome::TooLarge;
  }
  image.SetBacking(std::make_shared<FileBacking>(file));
  return ReadOutcome::Loaded;
}

}  // namespace

int LoadBinaryFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  PrintBoxedLine("Extract the binary file ...");
  loaded.LoadAddress = source.BinaryStartAddress;
  loaded.Runs.clear();
  (void)image.SetLength(0);

  const ReadOutcome outcome = ReadFile(source.FileName.c_str(), image);
  if (outcome != ReadOutcome::Loaded) {
    (void)image.SetLength(0);
    PrintBoxedLine("Error: the binary file could not be opened !");
    if (outcome == ReadOutcome::TooLarge) {
      PrintBoxedLine("        " +
                     IntelHexReader().GetErrorText(IntelHexReader::kBinaryFileTooLarge, false));
    }
    PrintStarLine();
    return 1;
  }
  if (image.Length() > 0) {
    loaded.Runs.push_back({source.BinaryStartAddress, static_cast<std::uint32_t>(image.Length())});
  }
  PrintBoxedLine("ok");
  PrintStarLine();
  return 0;
}

}  // namespace rompush
