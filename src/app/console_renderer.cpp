#include "app/console_renderer.h"

#include <string>

#include "console/console.h"
#include "console/output_sink.h"

namespace rompush {

void RenderLine(const TranscriptLine& line) {
  if (line.Kind == LineKind::Diagnostic) {
    PrintDiagnostic(line.Text);
  } else {
    PrintReportText(ReportText(line));
  }
}

std::string ReportText(const TranscriptLine& line) {
  switch (line.Kind) {
    case LineKind::Boxed:
      return BoxedLineText(line.Text);
    case LineKind::Star:
      return std::string(StarLineText());
    case LineKind::Closing:
      return std::string(StarLineText()) + "\n";
    case LineKind::Text:
      return line.Text;
    case LineKind::Diagnostic:
      break;
  }
  return {};
}

void RenderTranscript(const Transcript& said, bool reportOnly) {
  for (const TranscriptLine& line : said.Lines()) {
    if (!reportOnly || line.Kind != LineKind::Diagnostic) {
      RenderLine(line);
    }
  }
}

bool ConsoleRenderer::ShowsProgress() const { return CurrentOutput().ShowsProgress(); }

void ConsoleRenderer::TransferProgress(std::int64_t sent, std::int64_t total,
                                       std::string_view line) {
  CurrentOutput().WriteTransferProgress(sent, total, line);
  CurrentOutput().Flush();
}

void ConsoleRenderer::StepProgress(std::string_view line) {
  CurrentOutput().WriteProgress(line);
  CurrentOutput().Flush();
}

void ConsoleRenderer::ClearProgress() { CurrentOutput().ClearProgress(); }

}  // namespace rompush
