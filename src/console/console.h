// Console report output: every character of the report passes through these
// operations, and they all write to the current output sink.
//
// The report texts of this program are byte-exact on purpose, misspellings
// and German included: scripts, IDE parsers and the tests compare them byte
// for byte. Never "correct" one.
#pragma once

#include <string>
#include <string_view>

namespace rompush {

// 75 asterisks and a line feed.
void PrintStarLine();
std::string_view StarLineText();
// "* " + text padded or cut to the box width (in characters) + " *\n".
// Text from outside (answers of the emulator, names the user typed) goes
// through ShownSafely (console/utf8_columns.h) first; the program's own
// texts are printed as they stand, line breaks included.
void PrintBoxedLine(std::string text);
// The bytes PrintBoxedLine writes for text, its line end included.
std::string BoxedLineText(std::string text);
// Empty line, star line, title with the version, makers line, star line.
void PrintBanner();
// Star line, then an empty line.
void PrintClosingLine();
// Report text as it stands (output of our own long options).
void PrintReportText(std::string_view text);
// One line for people on the diagnostics channel ("rompush: " is added).
void PrintDiagnostic(std::string_view line);

}  // namespace rompush
