#include "console/transcript.h"

#include <utility>

namespace rompush {

void Transcript::Add(LineKind kind, std::string text) {
  lines_.push_back({kind, std::move(text)});
  if (listener_ != nullptr) {
    listener_->Heard(lines_.back());
  }
}

std::vector<std::string> Transcript::Diagnostics() const {
  std::vector<std::string> lines;
  for (const TranscriptLine& line : lines_) {
    if (line.Kind == LineKind::Diagnostic) {
      lines.push_back(line.Text);
    }
  }
  return lines;
}

std::string Transcript::FirstDiagnostic() const {
  for (const TranscriptLine& line : lines_) {
    if (line.Kind == LineKind::Diagnostic) {
      return line.Text;
    }
  }
  return {};
}

}  // namespace rompush
