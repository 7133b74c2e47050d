/*
 * Turns configuration text into a parsed file through the parser of the syntax asked for, and
 * keeps the result in files_, which both syntaxes share. ParseOZMFile only adds the reading and
 * then hands the text to ParseOZM.
 */
#include "libs/ozm/v2/ozmparse/ozmparse.h"

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace ozmparse {

Parser NewParser() { return Parser(); }

std::string UnreadableFileDetail(const std::string& filename, const base::Error& err) {
  // Adds a reason only for these two refusals, and takes it from the refusal itself, not from err.
  // Any other failure gets the general sentence.
  for (const base::Error& refusal : {base::files::ErrNotRegular, base::files::ErrTooLarge}) {
    if (base::Is(err, refusal)) {
      return base::Sprintf("The configuration file %q could not be read: %s.", filename, refusal.Message());
    }
  }
  return base::Sprintf("The configuration file %q could not be read.", filename);
}

FileDiags Parser::ParseOZM(std::string_view src, const std::string& filename) {
  if (auto it = files_.find(filename); it != files_.end()) return {it->second, {}};
  auto [file, diags] = ozmsyntax::ParseConfig(src, filename, ozm::Pos{1, 1, 0});
  // Stored without looking at diags, so a file with syntax errors is cached too.
  files_[filename] = file;
  return {file, diags};
}

FileDiags Parser::ParseOZMFile(const std::string& filename) {
  // Looked up before the disk is touched, so a file changed after its first parse is not read
  // again.
  if (auto it = files_.find(filename); it != files_.end()) return {it->second, {}};
  auto [src, err] = base::files::ReadFile(filename);
  if (err) {
    ozm::Diagnostic d;
    d.Summary = "Failed to read file";
    d.Detail = UnreadableFileDetail(filename, err);
    return {nullptr, ozm::Diagnostics{std::move(d)}};
  }
  return ParseOZM(src, filename);
}

FileDiags Parser::ParseJSON(std::string_view src, const std::string& filename) {
  if (auto it = files_.find(filename); it != files_.end()) return {it->second, {}};
  auto [file, diags] = ozmjson::ParseWithStartPos(src, filename, ozm::Pos{1, 1, 0});
  files_[filename] = file;
  return {file, diags};
}

}  // namespace ozmparse
