/*
 * Turns a configuration file into one value by an existence check, a parse and a decode with a
 * null evaluation context, each step running only if the one before it succeeded.
 */
#include "helper/config_file_decode.h"

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"

namespace helper {

base::Result<dynval::Value> DecodeConfigFile(const std::string& path, const ozmdec::ObjectSpec& spec,
                                             const ConfigFileTexts& texts) {
  if (!base::files::Exists(path, base::files::ExistsMode::kTarget)) {
    return base::Errorf("config file does not exist: %s", path);
  }
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, pdiags] = parser.ParseOZMFile(path);
  // Warnings alone do not stop the read. The null check protects the dereference below.
  if (pdiags.HasErrors() || !file) return base::Errorf(base::RuntimeFormat(texts.parse), pdiags.Error());
  auto [val, ddiags] = ozmdec::Decode(*file->Body, spec, nullptr);
  if (ddiags.HasErrors()) return base::Errorf(base::RuntimeFormat(texts.decode), ddiags.Error());
  return val;
}

}  // namespace helper
