#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "console/console.h"
#include "image/data_runs.h"
#include "image/elf_reader.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

// The file, read where asked.
class ElfFileSource : public ElfByteSource {
 public:
  explicit ElfFileSource(const std::string& fileName)
      : stream_(fileName, std::ios::binary | std::ios::ate) {
    if (stream_) {
      const std::streamoff end = stream_.tellg();
      size_ = end > 0 ? static_cast<std::uint64_t>(end) : 0;
      open_ = end >= 0;
    }
  }
  bool IsOpen() const { return open_; }
  std::uint64_t Size() const override { return size_; }
  bool ReadAt(std::uint64_t offset, unsigned char* out, std::size_t count) const override {
    if (offset > size_ || count > size_ - offset) {
      return false;
    }
    stream_.clear();
    stream_.seekg(static_cast<std::streamoff>(offset));
    stream_.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(count));
    return static_cast<std::size_t>(stream_.gcount()) == count;
  }

 private:
  mutable std::ifstream stream_;
  std::uint64_t size_ = 0;
  bool open_ = false;
};

int PrintElfError(ElfResult result) {
  PrintBoxedLine("Error: an error occurred while analyzing the ELF file !");
  PrintBoxedLine(std::string("        ") + ElfResultText(result));
  PrintStarLine();
  return 1;
}

// Gaps 0xFF, then each segment's bytes at its place.
ElfResult FillImage(const ElfByteSource& file, const std::vector<ElfSegment>& segments,
                    SparseImageBuffer& image) {
  const std::uint32_t first = segments.front().Address;
  const std::uint64_t span =
      static_cast<std::uint64_t>(segments.back().Address) + segments.back().Size - first;
  if (!image.SetLength(static_cast<std::int32_t>(span))) {
    return ElfResult::SpanTooLarge;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<unsigned char> chunk(kChunk, 0xFF);
  for (std::uint64_t at = 0; at < span; at += kChunk) {
    image.Write(static_cast<std::int32_t>(at), chunk.data(),
                static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, span - at)));
  }
  for (const ElfSegment& segment : segments) {
    for (std::uint64_t done = 0; done < segment.Size; done += kChunk) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, segment.Size - done));
      if (!file.ReadAt(segment.FileOffset + done, chunk.data(), count)) {
        return ElfResult::CannotRead;
      }
      image.Write(static_cast<std::int32_t>(segment.Address - first + done), chunk.data(), count);
    }
  }
  return ElfResult::Ok;
}

}  // namespace

int LoadElfFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  PrintBoxedLine("Extract the ELF file ...");
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  (void)image.SetLength(0);
  const ElfFileSource file(source.FileName);
  std::vector<ElfSegment> segments;
  ElfResult result = file.IsOpen() ? ReadElfSegments(file, segments) : ElfResult::CannotRead;
  if (result == ElfResult::Ok) {
    result = FillImage(file, segments, image);
  }
  if (result != ElfResult::Ok) {
    (void)image.SetLength(0);
    return PrintElfError(result);
  }
  loaded.LoadAddress = segments.front().Address;
  for (const ElfSegment& segment : segments) {
    AddDataRun(loaded.Runs, segment.Address, segment.Size);
  }
  FinishDataRuns(loaded.Runs);
  PrintBoxedLine("ok");
  PrintStarLine();
  return 0;
}

}  // namespace rompush
