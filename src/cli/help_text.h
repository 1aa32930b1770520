// The help text: the box of options with their defaults (-?), and for --help
// a plain section after it, made from the option table.
#pragma once

#include <string>

#include "console/transcript.h"

namespace rompush {

// The option box and the closing star line.
void SayHelp(Transcript& said);

// The plain section --help prints after the box: the options the box leaves
// out with their values, and the values of the options in the box.
std::string OptionSection();

// --help: the box, then the section.
void SayLongHelp(Transcript& said);

}  // namespace rompush
