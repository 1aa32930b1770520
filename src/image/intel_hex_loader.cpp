/*
 * Loads an Intel HEX file in two passes and prints the progress and error lines. AnalyzeFile first
 * finds the span of addresses that hold data, then ExtractRange fills the image from that span. If
 * either pass fails, the load ends with 1 and a boxed report that gives the last line read.
 */
#include <string>

#include "console/console.h"
#include "image/intel_hex_reader.h"
#include "image/data_runs.h"
#include "image/image_loaders.h"

namespace rompush {
namespace {

void PrintHexError(const IntelHexReader& intelHex, const char* headline, int code, int lineCount) {
  PrintBoxedLine(headline);
  PrintBoxedLine("        " + intelHex.GetErrorText(code, false));
  PrintBoxedLine("        (last line read: " + std::to_string(lineCount) + ")");
  PrintStarLine();
}

}  // namespace

int LoadIntelHexFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  const IntelHexReader intelHex;
  PrintBoxedLine("Extract the Intel-Hex file ...");
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  AddressRange range;
  range.LowerLimit = 0;
  // Both limits are inclusive, so this one range takes in the full 32-bit address space; Data
  // stays null, so the first pass stores no bytes.
  range.UpperLimit = 0xFFFFFFFF;

  int lineCount = 0;
  int code = intelHex.AnalyzeFile(source.FileName, &range, 1, &lineCount);
  if (code != 0) {
    PrintHexError(intelHex, "Error: an error occurred while analyzing the Intel hex file !", code,
                  lineCount);
    return 1;
  }
  code = intelHex.ExtractRange(image, source.FileName, range.Found, &lineCount, &loaded.Runs);
  if (code != 0) {
    PrintHexError(intelHex, "Error: an error occurred while extracting the Intel hex file !", code,
                  lineCount);
    return 1;
  }
  FinishDataRuns(loaded.Runs);
  // Set only after both passes, so a failed load leaves address 0.
  loaded.LoadAddress = range.Found.Min;
  PrintBoxedLine("ok");
  PrintStarLine();
  return 0;
}

}  // namespace rompush
