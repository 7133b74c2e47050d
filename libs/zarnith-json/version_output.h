// The tool's JSON version report.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"

namespace znjson {

struct VersionOutput {
  std::string Version;
  std::string Revision;
  std::string Platform;
  // Provider source address to its version text.
  std::map<std::string, std::string> ProviderSelections;
  bool Outdated = false;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_version_output, VersionOutput, ZN_FIELD(Version, "json:\"zarnith_version\""),
                 ZN_FIELD(Revision, "json:\"zarnith_revision\""), ZN_FIELD(Platform, "json:\"platform,omitempty\""),
                 ZN_FIELD(ProviderSelections, "json:\"provider_selections\""),
                 ZN_FIELD(Outdated, "json:\"zarnith_outdated\""))

struct VersionOutputResult {
  VersionOutput value;
  base::Error err;
  // The input is not JSON at all (as opposed to JSON of the wrong shape).
  bool syntax_error = false;
};

VersionOutputResult DecodeVersionOutput(std::string_view data);

}  // namespace znjson
