#include <cstdint>
#include <cstdio>
#include <memory>

#include "base/file_open.h"
#include "console/console.h"
#include "image/clintelhex.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

enum class ReadOutcome { Loaded, ReadFailed, TooLarge };

// Appends every byte of the file to the image, growing it in large steps.
// The length is a signed 32-bit count: a file that does not fit, or whose
// bytes cannot be held in memory, is refused rather than cut.
ReadOutcome ReadWholeFile(std::FILE* file, TByteDynArray& image) {
  constexpr std::int32_t kFirstStep = 64 * 1024;
  std::int64_t used = 0;
  // A regular file names its size up front; anything else grows as it comes.
  FileStatus info;
  if (!StatusOfOpenFile(fileno(file), info) || info.Kind == FileKind::Directory) {
    return ReadOutcome::ReadFailed;
  }
  if (info.Kind == FileKind::Regular) {
    if (info.Size > INT32_MAX) {
      return ReadOutcome::TooLarge;
    }
    if (info.Size > 0 && !image.SetLength(static_cast<std::int32_t>(info.Size))) {
      return ReadOutcome::TooLarge;
    }
  }
  for (;;) {
    if (used == image.Length()) {
      // Grow only when another byte really follows: a file whose size was
      // known up front is read without ever doubling the buffer.
      const int next = std::fgetc(file);
      if (next == EOF) {
        break;
      }
      std::ungetc(next, file);
      const std::int64_t grown = used == 0 ? kFirstStep : used * 2;
      const std::int64_t length = grown > INT32_MAX ? INT32_MAX : grown;
      if (length == used) {
        return ReadOutcome::TooLarge;  // full at the largest length, and a byte follows
      }
      if (!image.SetLength(static_cast<std::int32_t>(length))) {
        return ReadOutcome::TooLarge;
      }
    }
    const std::size_t room = static_cast<std::size_t>(image.Length() - used);
    const std::size_t got = std::fread(image.Data() + used, 1, room, file);
    used += static_cast<std::int64_t>(got);
    if (got < room) {
      break;
    }
  }
  if (std::ferror(file)) {
    return ReadOutcome::ReadFailed;
  }
  (void)image.SetLength(static_cast<std::int32_t>(used));
  return ReadOutcome::Loaded;
}

}  // namespace

int LoadBinaryFile(const SImageSource& source, TByteDynArray& image, SLoadedImage& loaded) {
  PrintBoxedLine("Extract the binary file ...");
  loaded.LoadAddress = source.BinaryStartAddress;
  loaded.Runs.clear();
  (void)image.SetLength(0);

  const FilePtr file(OpenStreamForReading(source.FileName));
  const ReadOutcome outcome = file ? ReadWholeFile(file.get(), image) : ReadOutcome::ReadFailed;
  if (outcome != ReadOutcome::Loaded) {
    (void)image.SetLength(0);
    PrintBoxedLine("Error: the binary file could not be opened !");
    if (outcome == ReadOutcome::TooLarge) {
      PrintBoxedLine("        " +
                     ClIntelHex().GetErrorText(ClIntelHex::kBinaryFileTooLarge, false));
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
