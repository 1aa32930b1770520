#include "console/transcript.h"

#include <utility>

namespace rompush {

void Transcript::Add(LineKind kind, std::string text) {
  lines_.push_back({kind, std::move(text)});
  if (listener_ != nullptr) {
    listener_->Heard(lines_.back());
  }
}

void Transcript::Append(const Transcript& other) {
  for (const TranscriptLine& line : other.lines_) {
    Add(line.Kind, line.Text);
  }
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
