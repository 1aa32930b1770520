// The two passes that every text image format (Intel HEX, S-records) shares.
// A format supplies a RecordDecoder that checks one line; the core reads the
// lines (image/text_line_reader.h), counts them, stops at the first failure
// or at an end record, and hands on the data bytes: the first pass finds the
// span of data addresses, the second writes the bytes of that span into the
// image buffer, and nothing else (the gaps read as 0xFF without being held).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "image/image_buffer.h"
#include "image/image_error.h"
#include "image/image_loaders.h"

namespace rompush {

// The lowest and highest data address found (both 0 while nothing was found).
struct FoundRange {
  std::uint32_t Min = 0;
  std::uint32_t Max = 0;
  bool DataFound = false;
};

// The part of the run first..first+count-1 (count > 0, no wrap) that lies in
// lower..upper: false when there is none.
bool ClampRun(std::uint32_t first, std::uint32_t count, std::uint32_t lower, std::uint32_t upper,
              std::uint32_t& from, std::uint32_t& to);

// Widens found to take in the addresses from..to (from <= to).
void ExtendFoundRange(FoundRange& found, std::uint32_t from, std::uint32_t to);

// One line as a format's decoder hands it to the core.
struct DecodedLine {
  enum class Kind { Skip, Data, End };
  Kind What = Kind::Skip;
  std::uint32_t Address = 0;  // Data: target address of the first byte
  std::uint32_t Count = 0;    // Data: number of bytes (may be 0)
  const unsigned char* Bytes = nullptr;
};

// Checks the lines of one pass in file order; it may keep what a pass needs
// across lines (an address base, a record count).
class RecordDecoder {
 public:
  virtual ~RecordDecoder() = default;
  // A piece as the line reader hands it out (its line end included):
  // kNoError with line filled, or the code of the first failed check.
  virtual ImageError Decode(std::string_view piece, DecodedLine& line) = 0;
};

// Receives each run of data bytes with consecutive addresses; a record whose
// addresses pass 0xFFFFFFFF arrives as two runs, the second from address 0.
using DataPlacer =
    std::function<void(std::uint32_t first, const unsigned char* bytes, std::uint32_t count)>;

// Reads the file from its start to its end, an end record or the first
// failure. lines receives the number of lines read, the failing one included.
// kCannotOpen when the file cannot be opened or a read fails.
ImageError ReadRecordFile(const std::string& fileName, RecordDecoder& decoder,
                          const DataPlacer& place, int& lines);

// First pass: the lowest and highest data address in the file.
ImageError FindDataSpan(const std::string& fileName, RecordDecoder& decoder, FoundRange& found,
                        int& lines);

// Second pass: sizes image to found.Max - found.Min + 1 bytes (found must
// hold data) and writes the file's bytes of that span; runs, when given,
// receives the runs of data written (in file order). kBufferTooLarge, the
// image empty, for a span of 2^31 bytes or more.
ImageError ExtractDataSpan(SparseImageBuffer& image, const std::string& fileName,
                           RecordDecoder& decoder, const FoundRange& found, int& lines,
                           std::vector<DataRun>* runs);

}  // namespace rompush
