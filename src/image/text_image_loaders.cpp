// The loaders of the text formats: one flow, a row of texts and passes per
// format. Each prints "Extract the ... file ...", then "ok" or the error
// report: the headline of the pass that failed, the error text and the
// number of the last line read.
#include <string>

#include "base/text.h"
#include "console/console.h"
#include "image/data_runs.h"
#include "image/image_file.h"
#include "image/image_loaders.h"
#include "image/intel_hex_reader.h"
#include "image/srecord_reader.h"

namespace rompush {
namespace {

struct TextImageFormat {
  const char* Extracting;
  const char* AnalyzeFailed;
  const char* ExtractFailed;
  int (*Analyze)(const std::string& fileName, FoundRange& found, int& lines);
  int (*Extract)(SparseImageBuffer& image, const std::string& fileName, const FoundRange& found,
                 int& lines, std::vector<DataRun>* runs);
  bool ByteOrderMarkIsInvalid;  // the format's reader does not look past one
};

// The whole file as one range of all addresses: its lowest and highest data.
int AnalyzeIntelHex(const std::string& fileName, FoundRange& found, int& lines) {
  AddressRange range;
  range.LowerLimit = 0;
  range.UpperLimit = 0xFFFFFFFF;
  const int code = IntelHexReader().AnalyzeFile(fileName, &range, 1, &lines);
  found = range.Found;
  return code;
}

int ExtractIntelHex(SparseImageBuffer& image, const std::string& fileName, const FoundRange& found,
                    int& lines, std::vector<DataRun>* runs) {
  return IntelHexReader().ExtractRange(image, fileName, found, &lines, runs);
}

int AnalyzeSRecords(const std::string& fileName, FoundRange& found, int& lines) {
  return AnalyzeSRecordFile(fileName, found, lines);
}

int ExtractSRecords(SparseImageBuffer& image, const std::string& fileName, const FoundRange& found,
                    int& lines, std::vector<DataRun>* runs) {
  return ExtractSRecordFile(image, fileName, found, lines, runs);
}

constexpr TextImageFormat kIntelHexFormat = {
    "Extract the Intel-Hex file ...",
    "Error: an error occurred while analyzing the Intel hex file !",
    "Error: an error occurred while extracting the Intel hex file !",
    &AnalyzeIntelHex,
    &ExtractIntelHex,
    true,
};

constexpr TextImageFormat kSRecordFormat = {
    "Extract the Motorola S-record file ...",
    "Error: an error occurred while analyzing the Motorola S-record file !",
    "Error: an error occurred while extracting the Motorola S-record file !",
    &AnalyzeSRecords,
    &ExtractSRecords,
    false,
};

int PrintLoadError(const char* headline, int code, int lineCount) {
  const char* text = ImageErrorText(code);
  PrintBoxedLine(headline);
  PrintBoxedLine(std::string("        ") + (text != nullptr ? text : "Error-Code not supported!"));
  PrintBoxedLine("        (last line read: " + std::to_string(lineCount) + ")");
  PrintStarLine();
  return 1;
}

// A first line that fails at its first character because an editor put a
// byte-order mark before it: the report keeps its text, stderr names the cause.
void ExplainByteOrderMark(const TextImageFormat& format, const std::string& fileName, int code,
                          int lineCount) {
  if (!format.ByteOrderMarkIsInvalid || code != kInvalidStart || lineCount != 1) {
    return;
  }
  const ImageFile file(fileName);
  char start[kUtf8ByteOrderMark.size()] = {};
  if (file.IsOpen() &&
      file.ReadAt(0, reinterpret_cast<unsigned char*>(start), sizeof start) &&
      StartsWithUtf8ByteOrderMark(std::string_view(start, sizeof start))) {
    PrintDiagnostic(fileName + " begins with a UTF-8 byte-order mark (EF BB BF), which an Intel "
                    "HEX file cannot have: save it without one");
  }
}

int LoadTextImage(const TextImageFormat& format, const ImageSource& source,
                  SparseImageBuffer& image, LoadedImage& loaded) {
  PrintBoxedLine(format.Extracting);
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  FoundRange found;
  int lineCount = 0;
  int code = format.Analyze(source.FileName, found, lineCount);
  if (code != kNoError) {
    (void)image.SetLength(0);
    ExplainByteOrderMark(format, source.FileName, code, lineCount);
    return PrintLoadError(format.AnalyzeFailed, code, lineCount);
  }
  code = format.Extract(image, source.FileName, found, lineCount, &loaded.Runs);
  if (code != kNoError) {
    loaded.Runs.clear();
    return PrintLoadError(format.ExtractFailed, code, lineCount);
  }
  FinishDataRuns(loaded.Runs);
  loaded.LoadAddress = found.Min;
  PrintBoxedLine("ok");
  PrintStarLine();
  return 0;
}

}  // namespace

int LoadIntelHexFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  return LoadTextImage(kIntelHexFormat, source, image, loaded);
}

int LoadSRecordFile(const ImageSource& source, SparseImageBuffer& image, LoadedImage& loaded) {
  return LoadTextImage(kSRecordFormat, source, image, loaded);
}

}  // namespace rompush
