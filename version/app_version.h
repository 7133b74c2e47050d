// The program's own version texts.
#pragma once

#include <string>

namespace appversion {

// The release text of this build, as shipped.
inline constexpr const char* kRelease = "2.0.0-beta3\n";

struct Texts {
  std::string Version;     // the numeric core, "2.0.0"
  std::string Prerelease;  // "beta3"
  std::string Metadata;    // empty
};

// The texts derived from the release text; a release text that is not a
// version stops the program.
const Texts& Get();

// The version for people: core, "-" pre-release, "+" metadata, without
// apostrophes ("2.0.0-beta3").
std::string GetHumanVersion();

}  // namespace appversion
