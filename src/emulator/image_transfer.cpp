#include "emulator/image_transfer.h"

#include <string>

#include "emulator/crc16.h"
#include "emulator/data_encoding.h"
#include "emulator/transfer_progress.h"
#include "link/clcomport.h"

namespace rompush {
namespace {

void ShowSent(const STransferProgress& progress) {
  if (progress.Line != nullptr) {
    progress.Line->Advance(progress.ByteCount);
  }
}

}  // namespace

LinkResult SendImageBlocks(ClComport& link, const TByteDynArray& image,
                           STransferProgress& progress) {
  const unsigned char* data = image.Data();
  const std::size_t size = static_cast<std::size_t>(image.Length());
  std::string block;
  block.reserve(kMaxBlockChars);
  for (std::size_t offset = 0; offset < size;) {
    const std::size_t count = NextBlockLength(size - offset);
    EncodeDataBlock(data + offset, count, block);
    for (std::size_t i = 0; i < count; ++i) {
      progress.Crc = UpdateCrc16(progress.Crc, data[offset + i]);
    }
    progress.ByteCount += static_cast<std::int32_t>(count);
    if (const LinkResult result = link.SendConfirmedString(block); result != COMPORT_OK) {
      return result;
    }
    ShowSent(progress);
    offset += count;
  }
  return COMPORT_OK;
}

LinkResult SendImageChars(ClComport& link, const TByteDynArray& image,
                          STransferProgress& progress) {
  const unsigned char* data = image.Data();
  const std::int32_t size = image.Length();
  for (std::int32_t k = 0; k < size; ++k) {
    progress.Crc = UpdateCrc16(progress.Crc, data[k]);
    const SByteDigits digits = EncodeDataByte(data[k]);
    // A failed high digit means the low digit is not sent.
    LinkResult result = link.SendConfirmedChar(digits.High);
    if (result == COMPORT_OK) {
      result = link.SendConfirmedChar(digits.Low);
    }
    ++progress.ByteCount;
    if (result != COMPORT_OK) {
      return result;
    }
    ShowSent(progress);
  }
  return COMPORT_OK;
}

}  // namespace rompush
