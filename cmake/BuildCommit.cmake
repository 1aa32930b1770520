# Run at every build (cmake -P): writes the commit the tree was built from
# into OUTPUT, touching the file only when it changed, so that a new commit
# recompiles the one file that shows it and nothing else. "unknown" outside
# a git checkout (a source tarball) or without git.
set(commit "unknown")
find_package(Git QUIET)
if(GIT_FOUND)
  execute_process(COMMAND "${GIT_EXECUTABLE}" -C "${SOURCE_DIR}" describe --always --dirty --abbrev=12
                  OUTPUT_VARIABLE described RESULT_VARIABLE failed
                  OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  if(NOT failed AND described MATCHES "^[0-9A-Za-z._-]+$")
    set(commit "${described}")
  endif()
endif()
file(CONFIGURE OUTPUT "${OUTPUT}" CONTENT
"// Generated at build time from git; do not edit.
#pragma once

#include <string_view>

namespace rompush {

// The commit the program was built from (\"-dirty\": with changes not committed).
inline constexpr std::string_view kBuildCommit = \"${commit}\";

}  // namespace rompush
" @ONLY)
