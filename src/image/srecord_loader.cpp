/*
 * Loads a Motorola S-record file in two passes over the same file: the first checks the records
 * and finds the span of data addresses, the second fills the image and the list of runs from that
 * span. A failure in either pass prints a boxed report with the last line read and returns 1;
 * success returns 0.
 */
#include <string>

#include "console/console.h"
#include "image/data_runs.h"
#include "image/image_loaders.h"
#include "image/srecord_reader.h"

namespace rompush {
namespace {

void PrintSRecordError(const char* headline, int code, int lineCount) {
  PrintBoxedLine(headline);
  PrintBoxedLine("        " + SRecordErrorText(code));
  PrintBoxedLine("        (last line read: " + std::to_string(lineCount) + ")");
  PrintStarLine();
}

}  // namespace

int LoadSRecordFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  PrintBoxedLine("Extract the Motorola S-record file ...");
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  SrecSpan span;
  int lineCount = 0;
  int code = AnalyzeSRecordFile(source.FileName, span, lineCount);
  if (code != kSRecordOk) {
    (void)image.SetLength(0);
    PrintSRecordError("Error: an error occurred while analyzing the Motorola S-record file !", code,
                      lineCount);
    return 1;
  }
  code = ExtractSRecordFile(image, source.FileName, span, lineCount, &loaded.Runs);
  if (code != kSRecordOk) {
    loaded.Runs.clear();
    PrintSRecordError("Error: an error occurred while extracting the Motorola S-record file !",
                      code, lineCount);
    return 1;
  }
  // Set only once both passes have succeeded, so a failed load leaves the address 0 and the runs
  // empty.
  loaded.LoadAddress = span.Min;
  FinishDataRuns(loaded.Runs);
  PrintBoxedLine("ok");
  PrintStarLine();
  return 0;
}

}  // namespace rompush
