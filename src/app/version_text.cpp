/*
 * Joins build constants into four lines; an empty build type is put into words so that the third
 * line has no gap before its comma.
 */
#include "app/version_text.h"

#include "rompush_build_commit.h"
#include "rompush_version.h"

namespace rompush {

std::string VersionText() {
  const std::string buildType = kBuildType.empty() ? "no build type" : std::string(kBuildType);
  return "rompush " + std::string(kVersion) + "\ncommit " + std::string(kBuildCommit) + "\nbuild " +
         buildType + ", " + std::string(kCompiler) + "\nplatform " + std::string(kPlatform) + "\n";
}

}  // namespace rompush
