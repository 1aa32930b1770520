// What --version prints: "rompush <version>" on the first line (scripts and
// the package test read it), then the commit, the build and the platform a
// bug report needs.
#pragma once

#include <string>

namespace rompush {

std::string VersionText();

}  // namespace rompush
