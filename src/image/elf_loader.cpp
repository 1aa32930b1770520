#include <algorithm>
#include <string>
#include <vector>

#include "base/stop_request.h"
#include "image/data_runs.h"
#include "image/elf_reader.h"
#include "image/image_file.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

ImageError SayElfError(Transcript& said, ImageError code) {
  said.Boxed("Error: an error occurred while analyzing the ELF file !");
  said.Boxed(std::string("        ") + ImageErrorText(code));
  said.Star();
  return code;
}

// Each piece's bytes at its place; nothing else is written (the gaps read
// as 0xFF without being held).
ImageError FillImage(const ElfByteSource& file, const std::vector<ElfPiece>& pieces,
                     SparseImageBuffer& image) {
  const std::uint32_t first = pieces.front().Address;
  const std::uint64_t span =
      static_cast<std::uint64_t>(pieces.back().Address) + pieces.back().Size - first;
  if (!image.SetLength(static_cast<std::int32_t>(span))) {
    return kBufferTooLarge;
  }
  constexpr std::size_t kChunk = 64 * 1024;
  std::vector<unsigned char> chunk(kChunk);
  for (const ElfPiece& piece : pieces) {
    for (std::uint64_t done = 0; done < piece.Size; done += kChunk) {
      if (StopRequested() != 0) {
        return kLoadStopped;  // Ctrl-C ends a long load at once
      }
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, piece.Size - done));
      if (!file.ReadAt(piece.FileOffset + done, chunk.data(), count)) {
        return kCannotOpen;
      }
      image.Write(static_cast<std::int32_t>(piece.Address - first + done), chunk.data(), count);
    }
  }
  return kNoError;
}

}  // namespace

ImageError LoadElfFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded,
                       Transcript& said) {
  said.Boxed("Extract the ELF file ...");
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  (void)image.SetLength(0);
  const ElfFileSource file(source.FileName);
  std::vector<ElfPiece> pieces;
  ImageError code = file.IsOpen() ? ReadElfImage(file, pieces) : kCannotOpen;
  if (code == kNoError) {
    code = FillImage(file, pieces, image);
  }
  if (code != kNoError) {
    (void)image.SetLength(0);
    SayElfError(said, code);
    SayWhyNotOpened(said, source.FileName, code);
    return code;
  }
  loaded.LoadAddress = pieces.front().Address;
  for (const ElfPiece& piece : pieces) {
    AddDataRun(loaded.Runs, piece.Address, piece.Size);
  }
  FinishDataRuns(loaded.Runs);
  said.Boxed("ok");
  said.Star();
  return kNoError;
}

}  // namespace rompush
