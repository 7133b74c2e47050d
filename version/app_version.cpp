/*
 * Splits the release text into its version parts once, on first use, and joins them again for
 * display.
 */
#include "version/app_version.h"

#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"
#include "libs/version/version.h"

namespace appversion {

const Texts& Get() {
  static const Texts texts = [] {
    Texts t;
    // The release text ends in a line feed, which would otherwise stay in the pre-release part.
    const std::string release(base::TrimSpace(kRelease));
    const size_t dash = release.find('-');
    // Only the first dash splits; without one, npos makes substr take the whole text.
    t.Version = release.substr(0, dash);
    t.Prerelease = dash == std::string::npos ? "" : release.substr(dash + 1);
    auto [v, err] = version::NewVersion(release);
    if (err) base::Stop(err.Message());
    t.Version = v.Core().String();
    return t;
  }();
  return texts;
}

std::string GetHumanVersion() {
  const Texts& t = Get();
  std::string v = t.Version;
  if (!t.Prerelease.empty()) v += "-" + t.Prerelease;
  if (!t.Metadata.empty()) v += "+" + t.Metadata;
  std::string out;
  for (char c : v) {
    if (c != '\'') out += c;
  }
  return out;
}

}  // namespace appversion
