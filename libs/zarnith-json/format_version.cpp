/*
 * Checks a format version against a rule that supplies both the constraint and the error texts,
 * and applies it to validation output.
 */
#include "libs/base/core/format.h"
#include "libs/version/version.h"
#include "libs/zarnith-json/validate.h"

namespace znjson {

base::Error CheckFormatVersion(bool present, std::string_view format_version, const FormatVersionRule& rule) {
  if (!present) return base::Error::New(std::string(rule.nil_message));
  if (format_version.empty()) {
    // A rule without a missing_message accepts an empty version as it is.
    if (rule.missing_message.empty()) return {};
    return base::Error::New(std::string(rule.missing_message));
  }
  auto [constraints, cerr] = version::NewConstraint(rule.constraint);
  if (cerr) return base::Errorf("invalid version constraint: %w", cerr);
  auto [v, verr] = version::NewVersion(format_version);
  if (verr) return base::Errorf("invalid format version %q: %w", format_version, verr);
  // Every constraint must hold: under ">= 0.1, < 2.0" version 1.2 passes and 2.0 fails.
  for (const auto& c : constraints.Items()) {
    // The rule's text is the format string, so it needs two placeholders, version first.
    if (!c.Check(v)) return base::Errorf(base::RuntimeFormat(rule.unsupported_message), v.String(), constraints.String());
  }
  return {};
}

namespace {
constexpr FormatVersionRule kValidateRule{
    "validation output is nil", "", ">= 0.1, < 2.0",
    "unsupported validation output format version: %q does not satisfy %q"};
}  // namespace

base::Error ValidateOutput::Validate() const { return CheckFormatVersion(true, FormatVersion, kValidateRule); }

}  // namespace znjson
