#include "emulator/image_transfer.h"

#include <string>

#include "emulator/data_encoding.h"
#include "emulator/transfer_progress.h"
#include "link/emulator_link.h"
#include "link/link_trace.h"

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
                           TransferTally& progress, std::uint32_t address) {
  const std::size_t size = static_cast<std::size_t>(image.Length());
  const bool tracing = link.Tracing();
  TracePosition position{TracePosition::Kind::DataBlock, 0,
                         static_cast<std::int64_t>((size + kMaxBlockBytes - 1) / kMaxBlockBytes),
                         address};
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
      if (tracing) {
        ++position.Index;
        position.Address = address + static_cast<std::uint32_t>(pieceStart + offset);
        link.SetTraceData(position);
      }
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
                          TransferTally& progress, std::uint32_t address) {
  const std::size_t size = static_cast<std::size_t>(image.Length());
  const bool tracing = link.Tracing();
  TracePosition position{TracePosition::Kind::DataByte, 0, static_cast<std::int64_t>(size), address};
  unsigned char piece[kReadPiece];
  for (std::size_t pieceStart = 0; pieceStart < size; pieceStart += kReadPiece) {
    const std::size_t pieceSize = size - pieceStart < kReadPiece ? size - pieceStart : kReadPiece;
    image.Read(static_cast<std::int32_t>(pieceStart), piece, pieceSize);
    for (std::size_t k = 0; k < pieceSize; ++k) {
      const ByteDigits digits = EncodeDataByte(piece[k]);
      if (tracing) {
        position.Index = static_cast<std::int64_t>(pieceStart + k) + 1;
        position.Address = address + static_cast<std::uint32_t>(pieceStart + k);
        position.Digit = 1;
        link.SetTraceData(position);
      }
      // A failed high digit means the low digit is not sent.
      LinkOutcome result = link.SendConfirmedChar(digits.High);
      if (result == COMPORT_OK) {
        if (tracing) {
          position.Digit = 2;
          link.SetTraceData(position);
        }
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
