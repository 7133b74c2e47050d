/*
 * Decodes a configuration file into a record in one call. DecodeFile reads the text and passes it
 * to Decode, which picks the parser by suffix, parses, and has ozmstruct fill the target. Each
 * stage returns early on errors, so a later stage runs only on the output of a successful one.
 */
#include "libs/ozm/v2/ozmsimple/ozmsimple.h"

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmsimple {
namespace {

// From the last full stop to the end, lower-cased; "" when the last full
// stop belongs to a directory (or there is none).
std::string Suffix(std::string_view name) {
  // For "conf.ozm/main" the last full stop is at 4 and a slash follows at 8, so the result is
  // empty; "dir/X.OZM" gives ".ozm".
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.find('/', dot) != std::string_view::npos) return "";
  return base::ToLower(name.substr(dot));
}

base::Error OneError(std::string summary, std::string detail) {
  ozm::Diagnostic d;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  return ozm::Diagnostics{std::move(d)}.AsError();
}

}  // namespace

base::Error Decode(const std::string& filename, std::string_view src, const ozm::EvalContext* ctx, base::Ref target) {
  std::string suffix = Suffix(filename);
  std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> parsed;
  if (suffix == ".ozm") {
    parsed = ozmsyntax::ParseConfig(src, filename, ozm::Pos{1, 1, 0});
  } else if (suffix == ".json") {
    parsed = ozmjson::ParseWithStartPos(src, filename, ozm::Pos{1, 1, 0});
  } else {
    return OneError("Unsupported file format",
                    base::Sprintf("Cannot read from %s: unrecognized file format suffix %q.", filename, suffix));
  }
  auto& [file, diags] = parsed;
  // Returns before file->Body is used, and leaves the target untouched.
  if (diags.HasErrors()) return diags.AsError();
  ozm::Diagnostics ddiags = ozmstruct::DecodeBody(file->Body, ctx, target);
  if (!ddiags.HasErrors()) return {};
  // Only the errors are copied over, so the caller does not find warnings among them. The target
  // may already be partly filled by now.
  ozm::Diagnostics errs;
  for (const auto& d : ddiags) {
    if (d.Severity == ozm::DiagError) errs.Append(d);
  }
  return errs.AsError();
}

base::Error DecodeFile(const std::string& filename, const ozm::EvalContext* ctx, base::Ref target) {
  auto [src, err] = base::files::ReadFile(filename);
  if (err) {
    // A missing file gets its own summary, so callers can tell it from one that exists but cannot
    // be read.
    if (base::Is(err, base::files::ErrNotExist)) {
      return OneError("Configuration file not found",
                      base::Sprintf("The configuration file %s does not exist.", filename));
    }
    return OneError("Failed to read configuration", base::Sprintf("Can't read %s: %s.", filename, err.Message()));
  }
  return Decode(filename, src, ctx, target);
}

}  // namespace ozmsimple
