#include "console/console.h"

#include <utility>

#include "base/text.h"
#include "console/output_sink.h"
#include "console/utf8_columns.h"
#include "rompush_version.h"

namespace rompush {
namespace {

constexpr std::string_view kStarLine =
    "***************************************************************************\n";
constexpr std::string_view kTitle = "ROMPUSH for VRX1 an VRX2 - Version ";
constexpr std::string_view kMakers = "TAVERNIK and velumark";

// The box is as wide as the star line without its frame: the trimmed star
// line's length less "* " and " *".
constexpr std::size_t kBoxWidth = TrimmedView(kStarLine).size() - 4;
static_assert(kBoxWidth == 71);

void Write(std::string_view text) { CurrentOutput().WriteReport(text); }

}  // namespace

void PrintStarLine() { Write(kStarLine); }

std::string BoxedLineText(std::string text) {
  text.resize(PrefixBytesForCharacters(text, kBoxWidth));
  const std::size_t columns = CountCharacters(text);
  std::string line;
  line.reserve(text.size() + kBoxWidth + 5);
  line += "* ";
  line += text;
  line.append(kBoxWidth - columns, ' ');
  line += " *\n";
  return line;
}

void PrintBoxedLine(std::string text) { Write(BoxedLineText(std::move(text))); }

void PrintBanner() {
  Write("\n");
  PrintStarLine();
  PrintBoxedLine(std::string(kTitle) + std::string(kBannerVersion));
  PrintBoxedLine(std::string(kMakers));
  PrintStarLine();
}

std::string_view StarLineText() { return kStarLine; }

void PrintClosingLine() {
  PrintStarLine();
  Write("\n");
}

void PrintReportText(std::string_view text) { Write(text); }

void PrintDiagnostic(std::string_view line) {
  // Diagnostics quote file and port names as they were given.
  CurrentOutput().WriteDiagnostic(ShownSafely(line));
}

}  // namespace rompush
