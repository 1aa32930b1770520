#include "emulator/image_transfer.h"

#include <string>

#include "emulator/data_encoding.h"
#include "emulator/transfer_progress.h"
#include "link/emulator_link.h"

namespace rompush {
namespace {

void ShowSent(const TransferTally& progress) {
  if (progress.Line != nullptr) {
    progress.Line->Advance(progress.ByteCount);
  }
}

// The image is read a piece at a time: it need not be one block of memory.
constexpr std::size_t kReadPiece = 4096;

}  // namespace

LinkOutcome SendImageBlocks(EmulatorLink& link, const SparseImageBuffer& image,
                           TransferTally& progress) {
  const std::size_t size = static_cast<std::size_t>(image.Length());
  // A whole number of blocks, so that no block spans two pieces.
  static_assert(kReadPiece % kMaxBlockBytes == 0);
  unsigned char piece[kReadPiece];
  std::string block;
  block.reserve(kMaxBlockChars);
  for (std::size_t pieceStart = 0; pieceStart < size; pieceStart += kReadPiece) {
    const std::size_t pieceSize = size - pieceStart < kReadPiece ? size - pieceStart : kReadPiece;
    image.Read(static_cast<std::int32_t>(pieceStart), piece, pieceSize);
    for (std::size_t offset = 0; offset < pieceSize;) {
      const std::size_t count = NextBlockLength(pieceSize - offset);
      EncodeDataBlock(piece + offset, count, block);
      progress.ByteCount += static_cast<std::int32_t>(count);
      if (const LinkOutcome result = link.SendConfirmedBlock(block); result != COMPORT_OK) {
        return result;
      }
      progress.ConfirmedBytes += static_cast<std::int32_t>(count);
      ShowSent(progress);
      offset += count;
    }
  }
  return COMPORT_OK;
}

LinkOutcome SendImageChars(EmulatorLink& link, const SparseImageBuffer& image,
                          TransferTally& progress) {
  const std::size_t size = static_cast<std::size_t>(image.Length());
  unsigned char piece[kReadPiece];
  for (std::size_t pieceStart = 0; pieceStart < size; pieceStart += kReadPiece) {
    const std::size_t pieceSize = size - pieceStart < kReadPiece ? size - pieceStart : kReadPiece;
    image.Read(static_cast<std::int32_t>(pieceStart), piece, pieceSize);
    for (std::size_t k = 0; k < pieceSize; ++k) {
      const ByteDigits digits = EncodeDataByte(piece[k]);
      // A failed high digit means the low digit is not sent.
      LinkOutcome result = link.SendConfirmedChar(digits.High);
      if (result == COMPORT_OK) {
        result = link.SendConfirmedChar(digits.Low);
      }
      ++progress.ByteCount;
      if (result != COMPORT_OK) {
        return result;
      }
      ++progress.ConfirmedBytes;
      ShowSent(progress);
    }
  }
  return COMPORT_OK;
}

}  // namespace rompush
