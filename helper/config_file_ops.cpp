/*
 * Searches configuration files for back-end and variable blocks, loads a directory as a module,
 * and makes two kinds of edit in place. Both edits take the same path: ParseForEditing checks the
 * target with two parsers, the change is made in the writer's tree, and that tree's bytes go back
 * to the same target through fileUtil. An error at any step before the write returns early, so the
 * file is then left as it was. The searches change nothing and tell "nothing found" apart from a
 * file that could not be read or parsed.
 */
#include "helper/config_file_ops.h"

#include <algorithm>

#include "cli_errors/cli_errors.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "libs/zarnith-config-inspect/znconfig/load.h"
#include "system/log.h"
#include "util/string/string.h"

namespace helper {
namespace {

constexpr ozm::Pos kStart{1, 1, 0};

// The texts of the error diagnostics, each followed by a line break.
std::string ErrorTexts(const ozm::Diagnostics& diags) {
  std::string out;
  for (const auto& d : diags) {
    if (d.Severity == ozm::DiagError) out += d.Error() + "\n";
  }
  return out;
}

// True only for a known, non-null object whose "name" attribute is a known, non-null string found
// in names. The checks on val come before AsString, which needs such a string. An entry of map
// type does not count, even with a "name" key.
bool IsNameIn(const dynval::Value& entry, const std::vector<std::string>& names) {
  if (!entry.IsKnown() || entry.IsNull() || !entry.Type().IsObjectType()) return false;
  for (const auto& [attr, val] : entry.AsValueMap()) {
    if (attr != "name") continue;
    if (!(val.Type() == dynval::String) || !val.IsKnown() || val.IsNull()) return false;
    return std::find(names.begin(), names.end(), val.AsString()) != names.end();
  }
  return false;
}

// The workspaces object (or map of objects) rebuilt as an object, with
// override = true added to the entries that `names` name.
dynval::Value MarkOverrides(const dynval::Value& v, const std::vector<std::string>& names) {
  // Anything that cannot be walked entry by entry, such as a null, a list or a partly unknown
  // value, is handed back unchanged.
  if (!v.IsWhollyKnown() || v.IsNull() || !(v.Type().IsObjectType() || v.Type().IsMapType())) return v;
  std::vector<std::pair<std::string, dynval::Value>> entries;
  for (auto it = v.Elements(); it.Next();) {
    auto [key, entry] = it.Element();
    if (IsNameIn(entry, names)) {
      std::vector<std::pair<std::string, dynval::Value>> attrs;
      // An existing override is left out before the new one is added, so the attribute occurs
      // once: {name = "a", override = false} becomes {name = "a", override = true}.
      for (const auto& a : entry.AsValueMap()) {
        if (a.first != "override") attrs.push_back(a);
      }
      attrs.emplace_back("override", dynval::True);
      entry = dynval::ObjectVal(std::move(attrs));
    }
    entries.emplace_back(key.AsString(), std::move(entry));
  }
  // A map needs one element type, and marking only some entries breaks that: with names {"a"}, x =
  // {name = "a"} gains an attribute while y = {name = "b"} does not. An object lets each entry
  // keep its own type.
  return dynval::ObjectVal(std::move(entries));
}

// The file parsed with the language's own parser and with the writer's,
// both free of errors.
base::Result<ozmwrite::FilePtr> ParseForEditing(const std::string& path) {
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, diags] = parser.ParseOZMFile(path);
  if (diags.HasErrors()) return base::Error::New(diags.Error());
  // The writer parses the bytes the first parser read instead of reading the path again, so both
  // judge the same content even if the file changes meanwhile.
  auto [wfile, wdiags] = ozmwrite::ParseConfig(file->Bytes, path, kStart);
  if (wdiags.HasErrors()) return base::Error::New(wdiags.Error());
  return std::move(wfile);
}

entities::ZncConfigErrorData ConfigError(const cli_errors::ZncConfigError& kind, std::string details) {
  return entities::ZncConfigErrorData{kind, std::move(details)};
}

// What to do about a configuration file that could not be read, by the
// cause: only a missing permission is the kind's remedy.
std::string ReadRemedy(const base::Error& err) {
  if (base::Is(err, base::files::ErrTooLarge)) {
    // The shift by 20 turns bytes into MiB: 8388608 bytes would be shown as 8.
    return base::Sprintf(
        "The file is larger than the %d MiB a configuration file is read up to. Move it out of the directory, or "
        "leave the directory out with -skip-dir.",
        static_cast<int>(base::files::kMaxReadSize >> 20));
  }
  if (base::Is(err, base::files::ErrNotRegular)) {
    return "The file is not a regular file (a FIFO or a device, or a link to one). Replace it with a regular file, "
           "or leave the directory out with -skip-dir.";
  }
  return "";
}

}  // namespace

qvlog::Logger& zarnithFileOpsImpl::Log() { return sys::LoggerOrOff(logger); }

// Having no match is not an error: the result is then an empty FoundBlock. Errors are kept for a
// file that cannot be read or parsed.
base::Result<FoundBlock> zarnithFileOpsImpl::FindAnyBackendBlockFromListOfSupportedBackends(
    const std::string& path, const std::vector<std::string>& kinds) {
  auto [src, rerr] = fileUtil->ReadFile(path);
  if (rerr) {
    Log().Error(base::Sprintf("error reading file: %v", rerr));
    return rerr;
  }
  auto [file, diags] = ozmwrite::ParseConfig(src, path, kStart);
  if (diags.HasErrors()) {
    Log().Error(base::Sprintf("error parsing OZM %s", diags.Error()));
    return base::Errorf("error parsing OZM: %s", diags.Error());
  }
  std::vector<ozmwrite::BlockPtr> blocks = file->Body()->Blocks();
  if (blocks.empty()) {
    Log().Debug(base::Sprintf("no blocks found in file: %s", path));
    return {{}, {}};
  }
  std::vector<ozmwrite::BlockPtr> zarnith;
  for (const auto& b : blocks) {
    if (b->Type() == "zarnith") zarnith.push_back(b);
  }
  if (zarnith.empty()) {
    Log().Debug(base::Sprintf("no zarnith blocks found in file: %s", path));
    return {{}, {}};
  }
  Log().Debug(base::Sprintf("found %d zarnith blocks in file: %s", zarnith.size(), path));
  // Block order outranks the order of kinds. With kinds {"remote", "cloud"}, a cloud block in the
  // first zarnith block wins over a remote block in the second.
  for (const auto& z : zarnith) {
    for (const auto& kind : kinds) {
      if (auto b = z->Body()->FirstMatchingBlock(kind, {})) {
        Log().Debug(base::Sprintf("found backend=%s, file=%s", kind, path));
        // The parsed file goes along with the block, so the caller has the whole tree the block
        // belongs to.
        return FoundBlock{true, b, file};
      }
    }
  }
  return {{}, {}};
}

base::Result<VariableBlocks> zarnithFileOpsImpl::GetAllVariablesBlockFromSingleFile(const std::string& path) {
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, diags] = parser.ParseOZMFile(path);
  if (diags.HasErrors()) {
    Log().Error("unable to parse OZM content due to errors");
    for (const auto& d : diags) {
      if (d.Severity == ozm::DiagError) Log().Error(base::Sprintf("error: %s", d.Error()));
    }
    // A file that could not be read at all (a link to a device, a FIFO)
    // says why: the log may be off.
    if (!file) return base::Errorf("error reading OZM content: %s", diags.Error());
    return base::Error::New("error parsing OZM content");
  }
  if (!file) return {{}, {}};
  static const ozm::BodySchema schema{{}, {{"variable", {"organization_name"}}, {"variable", {"workspaces"}}}};
  auto [content, rest, cdiags] = file->Body->PartialContent(schema);
  (void)rest;  // everything but the variable blocks is of no interest here
  if (cdiags.HasErrors()) return base::Error::New("error parsing OZM content");
  VariableBlocks out;
  // The schema gives variable blocks one label, and a mismatch has already returned as an error,
  // so Labels[0] exists. If two blocks share a label, the later one replaces the earlier.
  for (const auto& b : content.Blocks) out[b->Labels[0]] = b;
  return out;
}

// Goes through files in the order given and stops at the first back end. A file that fails to read
// or parse before that point ends the search with its error, even if a later file holds a back
// end. On success the error member is nullopt.
DirBackend zarnithFileOpsImpl::GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                                        const std::vector<std::string>& files) {
  std::string kind, found_in;
  bool found = false;
  for (const auto& f : files) {
    // Files ruled out here are passed over before they are read, so a broken one among them cannot
    // end the search.
    if (stringutil::CheckIfPathSeparatorExistsInRelativePath(root, f, dir)) continue;
    auto [src, rerr] = fileUtil->ReadFile(f);
    if (rerr) {
      auto read = ConfigError(cli_errors::ErrReadZarnithFile,
                              base::Sprintf("Error reading file: %s, err: %s", f, rerr.Message()));
      read.Remedy = ReadRemedy(rerr);
      return {"", "", std::move(read)};
    }
    // The parser gets an empty file name; the error detail below names the file itself.
    auto [file, diags] = ozmwrite::ParseConfig(src, "", kStart);
    if (diags.HasErrors()) {
      std::string msg = ErrorTexts(diags);
      Log().Error(base::Sprintf("Error parsing OZM content, error: %s", msg));
      return {"", "",
              ConfigError(cli_errors::ErrParseZarnithFile, base::Sprintf("Error parsing file: %s, err: %s", f, msg))};
    }
    ozmwrite::BlockPtr zarnith;
    // Only the first zarnith block of a file is examined, whereas
    // FindAnyBackendBlockFromListOfSupportedBackends goes through all of them.
    for (const auto& b : file->Body()->Blocks()) {
      if (b->Type() == "zarnith") {
        zarnith = b;
        break;
      }
    }
    if (!zarnith) continue;
    for (const auto& b : zarnith->Body()->Blocks()) {
      if (b->Type() != "backend") continue;
      // A back end without a label has no kind: refused like an empty one.
      std::vector<std::string> labels = b->Labels();
      kind = labels.empty() ? "" : labels[0];
      // Kept apart from kind, which may be empty for a block that does exist. A backend block
      // without a label thus ends as ErrBackendNotSupported, shown as ""(empty), and not as
      // ErrNoBackendBlock.
      found = true;
      break;
    }
    if (found) {
      found_in = f;
      break;
    }
  }
  if (!found) {
    return {"", "",
            ConfigError(cli_errors::ErrNoBackendBlock,
                        base::Sprintf("No backend found in the zarnith files in directory: %s", dir))};
  }
  if (kind.empty() || kind == "remote" || kind == "cloud") {
    std::string shown = kind.empty() ? "\"\"(empty)" : kind;
    return {"", "",
            ConfigError(cli_errors::ErrBackendNotSupported,
                        base::Sprintf(cli_errors::kBackendNotSupportedDetailFormat, shown, found_in))};
  }
  return {kind, found_in, std::nullopt};
}

base::Result<std::shared_ptr<znconfig::Module>> zarnithFileOpsImpl::InspectZarnithConfig(const std::string& dir) {
  auto [mod, diags] = znconfig::LoadModuleFromFilesystem(znconfig::OsFS(), dir);
  if (diags.HasErrors()) return base::Errorf("failed to load module: %s", diags.Error());
  return std::make_shared<znconfig::Module>(std::move(mod));
}

base::Error zarnithFileOpsImpl::SetOverrideFlagInVariablesWorkspaces(const sys::OutputPath& target,
                                                                     const std::vector<std::string>& names) {
  const std::string& path = target.Path();
  auto [file, perr] = ParseForEditing(path);
  if (perr) return perr;
  for (const auto& b : file->Body()->Blocks()) {
    std::vector<std::string> labels = b->Labels();
    // The empty check must come before labels[0], as a variable block may lack a label in the
    // writer's tree.
    if (b->Type() != "variable" || labels.empty() || labels[0] != "workspaces") continue;
    ozmwrite::AttributePtr def = b->Body()->GetAttribute("default");
    if (!def) continue;
    // The writer's tree holds tokens, not values, so the default is turned back into text, parsed
    // and evaluated. The null context means a default that refers to a variable gives an error,
    // and the method returns before writing.
    std::string text = def->Expr()->BuildTokens({}).Bytes();
    auto [expr, ediags] = ozmsyntax::ParseExpression(text, path, kStart);
    if (ediags.HasErrors()) return base::Error::New(ediags.Error());
    auto [val, vdiags] = expr->Value(nullptr);
    if (vdiags.HasErrors()) return base::Error::New(vdiags.Error());
    // The new expression is generated from the value alone, so comments and layout inside the old
    // default are not carried over.
    if (auto [attr, serr] = b->Body()->SetAttributeValue("default", MarkOverrides(val, names)); serr) return serr;
  }
  // The file holds the workspaces' variable values: it stays the user's own.
  return fileUtil->WritePrivateFile(target, file->Bytes());
}

base::Error zarnithFileOpsImpl::UpdateOutputWithSkippedDirs(const sys::OutputPath& target,
                                                            const std::vector<std::string>& skipped) {
  auto [file, perr] = ParseForEditing(target.Path());
  if (perr) return perr;
  // Appended without a look for an earlier block of this name, so call it once per freshly made
  // target.
  auto [block, berr] = file->Body()->AppendNewBlock("output", {"count_dir_skipped"});
  if (berr) return berr;
  // Only the number is written, not the directory names: three skipped directories give value = 3,
  // an empty list gives 0.
  if (auto [attr, serr] =
          block->Body()->SetAttributeValue("value", dynval::NumberIntVal(static_cast<int64_t>(skipped.size())));
      serr) {
    return serr;
  }
  return fileUtil->WriteFile(target, file->Bytes());
}

}  // namespace helper
