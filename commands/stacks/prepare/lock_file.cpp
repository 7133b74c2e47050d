/*
 * Parses the lock file, picks out its provider blocks by a schema and returns them. A parse
 * failure, a missing body or an empty list comes back as an error.
 */
#include "commands/stacks/prepare/lock_file.h"

#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"

namespace stacksprep {

base::Result<ozm::Blocks> getLockFile(const std::string& path) {
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, diags] = parser.ParseOZMFile(path);
  if (diags.HasErrors() || !file) {
    return base::Errorf("failed to parse .zarnith.lock.ozm, error: %v", diags.Error());
  }
  if (!file->Body) return base::Error::New("no body found in .zarnith.lock.ozm");
  ozm::BodySchema schema;
  // The schema asks for one label, which is why callers read Labels[0] without a check.
  schema.Blocks.push_back({"provider", {"source"}});
  auto [content, cdiags] = file->Body->Content(schema);
  if (cdiags.HasErrors()) {
    return base::Errorf("failed to get content from .zarnith.lock.ozm, error: %v", cdiags.Error());
  }
  ozm::Blocks providers = content.Blocks.OfType("provider");
  if (providers.empty()) return base::Error::New("no provider blocks found in .zarnith.lock.ozm");
  return providers;
}

}  // namespace stacksprep
