/*
 * Decodes validation and version output, returning errors instead of throwing them.
 */
#include "libs/base/json/json.h"
#include "libs/zarnith-json/validate.h"
#include "libs/zarnith-json/version_output.h"

namespace znjson {

base::Error ValidateOutput::UnmarshalJSON(std::string_view data) {
  ValidateOutput fresh;
  // A failed decode leaves this record untouched, but a failed version check comes after the new
  // contents are in place.
  if (auto err = base::json::Unmarshal(data, fresh)) return err;
  *this = std::move(fresh);
  return Validate();
}

VersionOutputResult DecodeVersionOutput(std::string_view data) {
  VersionOutputResult r;
  r.err = base::json::Unmarshal(data, r.value);
  r.syntax_error = base::As<base::json::SyntaxError>(r.err) != nullptr;
  return r;
}

}  // namespace znjson
