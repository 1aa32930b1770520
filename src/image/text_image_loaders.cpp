// The loaders of the text formats: one flow, a row of texts and passes per
// format. Each says "Extract the ... file ...", then "ok" or the error
// report: the headline of the pass that failed, the error text and the
// number of the last line read.
#include <string>

#include "base/text.h"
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

ImageError SayLoadError(Transcript& said, const char* headline, int code, int lineCount) {
  const char* text = ImageErrorText(code);
  said.Boxed(headline);
  said.Boxed(std::string("        ") + (text != nullptr ? text : "Error-Code not supported!"));
  said.Boxed("        (last line read: " + std::to_string(lineCount) + ")");
  said.Star();
  // A code outside the table is still a failure.
  return text != nullptr ? static_cast<ImageError>(code) : kInvalidHandle;
}

// A first line that fails at its first character because an editor put a
// byte-order mark before it: the report keeps its text, stderr names the cause.
void ExplainByteOrderMark(Transcript& said, const TextImageFormat& format,
                          const std::string& fileName, int code, int lineCount) {
  if (!format.ByteOrderMarkIsInvalid || code != kInvalidStart || lineCount != 1) {
    return;
  }
  const ImageFile file(fileName);
  char start[kUtf8ByteOrderMark.size()] = {};
  if (file.IsOpen() &&
      file.ReadAt(0, reinterpret_cast<unsigned char*>(start), sizeof start) &&
      StartsWithUtf8ByteOrderMark(std::string_view(start, sizeof start))) {
    said.Diagnostic(fileName + " begins with a UTF-8 byte-order mark (EF BB BF), which an Intel "
                    "HEX file cannot have: save it without one");
  }
}

ImageError LoadTextImage(const TextImageFormat& format, const ImageSource& source,
                         SparseImageBuffer& image, LoadedImage& loaded, Transcript& said) {
  said.Boxed(format.Extracting);
  loaded.LoadAddress = 0;
  loaded.Runs.clear();
  FoundRange found;
  int lineCount = 0;
  int code = format.Analyze(source.FileName, found, lineCount);
  if (code != kNoError) {
    (void)image.SetLength(0);
    ExplainByteOrderMark(said, format, source.FileName, code, lineCount);
    const ImageError error = SayLoadError(said, format.AnalyzeFailed, code, lineCount);
    SayWhyNotOpened(said, source.FileName, error);
    return error;
  }
  code = format.Extract(image, source.FileName, found, lineCount, &loaded.Runs);
  if (code != kNoError) {
    loaded.Runs.clear();
    return SayLoadError(said, format.ExtractFailed, code, lineCount);
  }
  FinishDataRuns(loaded.Runs);
  loaded.LoadAddress = found.Min;
  said.Boxed("ok");
  said.Star();
  return kNoError;
}

}  // namespace

ImageError LoadIntelHexFile(const ImageSource& source, SparseImageBuffer& image,
                            LoadedImage& loaded, Transcript& said) {
  return LoadTextImage(kIntelHexFormat, source, image, loaded, said);
}

ImageError LoadSRecordFile(const ImageSource& source, SparseImageBuffer& image,
                           LoadedImage& loaded, Transcript& said) {
  return LoadTextImage(kSRecordFormat, source, image, loaded, said);
}

}  // namespace rompush
