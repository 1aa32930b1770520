/*
 * Gathers a run's results through one file-wide pointer, which ScopedRunReport sets and restores
 * and which the reporting functions test before they write. ReportImageFile must come before
 * ReportLoadedImage, which only completes an existing entry; a LaneRecorder adds its lane at
 * Finish. Result lines are cut out of boxed text by BoxedText, either from a whole string or as
 * the text streams through BoxedLineTap.
 */
#include "app/run_report.h"

#include <utility>

#include "console/console.h"
#include "emulator/crc16.h"

namespace rompush {
namespace {

// Not owned: a RunReport must outlive the scope that installed it.
RunReport* current = nullptr;

// The text of a boxed line ("* text   *"), or nothing for any other line.
std::optional<std::string> BoxedText(std::string_view line) {
  if (!line.empty() && line.back() == '\r') {
    line.remove_suffix(1);
  }
  // Three characters are the least that hold both the opening "* " and a separate closing star, so
  // the subtraction below cannot wrap. "* ok   *" has 8 characters: 5 are taken from position 2,
  // then trimmed to "ok".
  if (line.size() < 3 || line.substr(0, 2) != "* " || line.back() != '*') {
    return std::nullopt;
  }
  std::string_view text = line.substr(2, line.size() - 3);
  while (!text.empty() && text.back() == ' ') {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::uint16_t ImageCrc16(const SparseImageBuffer& image) {
  std::uint16_t crc = kCrc16Initial;
  unsigned char piece[4096];
  // The CRC carries over from piece to piece, so 5000 bytes read as 4096 and then 904 give the
  // same value as one pass. An empty image yields kCrc16Initial.
  for (std::int64_t offset = 0; offset < image.Length();) {
    const std::int64_t left = image.Length() - offset;
    const std::size_t count = left < static_cast<std::int64_t>(sizeof piece)
                                  ? static_cast<std::size_t>(left)
                                  : sizeof piece;
    image.Read(static_cast<std::int32_t>(offset), piece, count);
    for (std::size_t i = 0; i < count; ++i) {
      crc = UpdateCrc16(crc, piece[i]);
    }
    offset += static_cast<std::int64_t>(count);
  }
  return crc;
}

}  // namespace

RunReport* CurrentRunReport() { return current; }

// The former collector is kept for the destructor, so nested scopes must end in reverse order.
ScopedRunReport::ScopedRunReport(RunReport& report) : previous_(current) { current = &report; }
ScopedRunReport::~ScopedRunReport() { current = previous_; }

void ReportMode(std::string_view mode) {
  if (current != nullptr) {
    current->Mode = std::string(mode);
  }
}

void BeginNextReportedRun() {
  if (current != nullptr) {
    current->Image.reset();
    current->Lanes.clear();
  }
}

void ReportImageFile(const std::string& file) {
  if (current != nullptr) {
    current->Image = ReportedImage{};
    current->Image->File = file;
  }
}

void ReportLoadedImage(std::string_view format, const LoadedImage& loaded,
                       const SparseImageBuffer& image) {
  if (current == nullptr || !current->Image) {
    return;
  }
  ReportedImage& reported = *current->Image;
  reported.Format = std::string(format);
  reported.LoadAddress = loaded.LoadAddress;
  reported.Size = image.Length();
  reported.Crc16 = ImageCrc16(image);
}

LaneRecorder::LaneRecorder(int lane, std::string port) : start_(std::chrono::steady_clock::now()) {
  lane_.Lane = lane;
  lane_.Port = std::move(port);
}

void LaneRecorder::Finish(ModeResult result, std::int64_t bytesConfirmed, std::string resultLine) {
  if (current == nullptr) {
    return;
  }
  lane_.ExitStatus = ExitStatusFor(result);
  lane_.BytesConfirmed = bytesConfirmed;
  lane_.ResultLine = std::move(resultLine);
  lane_.Seconds =
      std::chrono::duration<double>(end_.value_or(std::chrono::steady_clock::now()) - start_)
          .count();
  // Appends to the shared vector without a lock, so calls of Finish must not overlap.
  current->Lanes.push_back(lane_);
}

std::string LastBoxedLine(std::string_view reportText) {
  std::string last;
  while (!reportText.empty()) {
    const std::size_t end = reportText.find('\n');
    // Without a newline, end is npos and substr takes the rest, so an unfinished last line counts
    // here.
    const std::string_view line = reportText.substr(0, end);
    if (std::optional<std::string> text = BoxedText(line); text && !text->empty()) {
      last = std::move(*text);
    }
    if (end == std::string_view::npos) {
      break;
    }
    reportText.remove_prefix(end + 1);
  }
  return last;
}

void BoxedLineTap::WriteReport(std::string_view text) {
  next_.WriteReport(text);
  for (const char c : text) {
    if (c != '\n') {
      partial_ += c;
      continue;
    }
    // Tested only once the newline has come, so a line split over several writes is seen whole.
    if (std::optional<std::string> boxed = BoxedText(partial_); boxed && !boxed->empty()) {
      last_ = std::move(*boxed);
    }
    partial_.clear();
  }
}

}  // namespace rompush
