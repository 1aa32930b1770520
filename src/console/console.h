// Console report output: every character the program writes to stdout passes
// through these five operations.
#pragma once

#include <string>

namespace rompush {

// 75 asterisks and a line feed.
void PrintStarLine();
// "* " + text padded or cut to the box width (in characters) + " *\n".
void PrintBoxedLine(std::string text);
// Empty line, star line, title, makers line, star line.
void PrintBanner();
// Star line, then an empty line.
void PrintClosingLine();
// The option table; always returns 0.
int PrintHelp();

}  // namespace rompush
