// The last step: writes `modularized_config` — the child module with the
// copies, the new root's files and the back end moved out of the child.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>

#include "commands/modules/create/create.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "version/app_version.h"

namespace modcreate {

namespace files = base::files;

namespace {

// Each parse in this file takes a whole text, so the positions in its diagnostics count from the
// first line and column.
constexpr ozm::Pos kStart{1, 1, 0};

// `out` is the folder being written, under its staging name until the run
// puts it in place as `modularized_config`.
sys::OutputPath ChildDir(const sys::OutputPath& out) { return out.Inside(kChildDir); }

using Trees = std::vector<ozmwrite::FilePtr>;

// A literal text attribute of an editable body; empty when absent or not a
// literal text.
std::string LiteralText(const ozmwrite::BodyPtr& body, const std::string& name) {
  // The attribute's expression is turned back into text, parsed again and evaluated without
  // variables. So alias = "west" gives west, while alias = var.x fails to evaluate and gives an
  // empty text. A caller that must tell an absent attribute from one that is not literal has to
  // ask for the attribute itself.
  ozmwrite::AttributePtr attr = body->GetAttribute(name);
  if (!attr) return "";
  std::string text = attr->Expr()->BuildTokens({}).Bytes();
  auto [expr, pdiags] = ozmsyntax::ParseExpression(text, "", kStart);
  if (pdiags.HasErrors() || !expr) return "";
  auto [val, vdiags] = expr->Value(nullptr);
  // Null, unknown and non-text values are ruled out before AsString; a number such as 1 counts as
  // not literal.
  if (vdiags.HasErrors() || val.IsNull() || !val.IsKnown() || val.Type() != dynval::String) return "";
  return val.AsString();
}

// The first top-level block of `type` with exactly `labels`.
ozmwrite::BlockPtr FirstBlock(const ozmwrite::BodyPtr& body, const std::string& type,
                              const std::vector<std::string>& labels) {
  // Labels are compared as a whole list, so an empty list matches only a block without labels.
  for (const auto& b : body->Blocks()) {
    if (b->Type() == type && b->Labels() == labels) return b;
  }
  return nullptr;
}

// The root's provider block of one configuration: an aliased configuration
// is matched by its `alias`, a default one by having none.
ozmwrite::BlockPtr findProviderBlock(const Trees& trees, const znconfig::ProviderConfig& cfg) {
  // Files are searched in the order they were parsed, and the first match wins.
  for (const auto& t : trees) {
    for (const auto& b : t->Body()->Blocks()) {
      if (b->Type() != "provider" || b->Labels() != std::vector<std::string>{cfg.Name}) continue;
      // Presence is tested on the attribute and not on its text, so a block whose alias is no
      // literal still counts as aliased and is not taken for the default configuration.
      const bool aliased = b->Body()->GetAttribute("alias") != nullptr;
      // With the alias west asked for, a block without an alias and one with alias = "east" are
      // both passed over. With no alias asked for, only a block that lacks the attribute matches.
      if (cfg.Alias.empty() ? !aliased : (aliased && LiteralText(b->Body(), "alias") == cfg.Alias)) return b;
    }
  }
  return nullptr;
}

// The pointers lead to the blocks inside the trees, so a change made through them, such as
// removing a nested block, changes the parsed trees but no file on disk.
std::vector<ozmwrite::BlockPtr> getAllZarnithBlocks(const Trees& trees) {
  std::vector<ozmwrite::BlockPtr> out;
  for (const auto& t : trees) {
    for (const auto& b : t->Body()->Blocks()) {
      if (b->Type() == "zarnith") out.push_back(b);
    }
  }
  return out;
}

// Writes a generated file of the new root.
base::Error WriteRootFile(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out, const std::string& name,
                          const ozmwrite::FilePtr& file, bool swapTexts = false) {
  const sys::OutputPath target = out.Inside(name);
  const std::string& path = target.Path();
  if (auto err = fu.WriteFile(target, file->Bytes())) {
    // The log and the returned error use two wordings, "file X: cause" and "file X. err: cause".
    // By default the log has the first and the error the second; swapTexts exchanges them, as
    // main.zn asks for.
    c.logger->Error(swapTexts ? base::Sprintf("Error writing to file %s. err: %v", path, err)
                              : base::Sprintf("Error writing to file %s: %v", path, err));
    return swapTexts ? base::Errorf("error writing to file %s: %v", path, err)
                     : base::Errorf("error writing to file %s. err: %v", path, err);
  }
  c.logger->Info(base::Sprintf("Successfully wrote to file %s", path));
  return {};
}

// Gives one tree for each name, in the same order. The first file that cannot be read or parsed
// ends it with an error, so a caller never works on part of the configuration.
base::Result<Trees> parseOZMFiles(sys::FileUtil& fu, const std::vector<std::string>& names) {
  Trees out;
  for (const auto& name : names) {
    auto [src, err] = fu.ReadFile(name);
    if (err) return base::Errorf("error reading file %s: %v", name, err);
    auto [file, diags] = ozmwrite::ParseConfig(src, name, kStart);
    if (diags.HasErrors() || !file) return base::Errorf("error parsing file %s, err: %v", name, diags.Error());
    out.push_back(file);
  }
  return out;
}

// The folders are made at the staging path, while the messages name the final folder the user
// knows. The outer folder comes first because the child lies inside it.
base::Error createModuleFolderStructure(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  c.logger->Debug(base::Sprintf("Creating directory %s...", kModularizedConfigDir));
  if (auto err = fu.CreateDirectory(out.Path())) {
    return base::Errorf("failed to create modularized_config directory: %v", err);
  }
  c.logger->Debug(base::Sprintf("Creating directory %s...", files::Join(kModularizedConfigDir, kChildDir)));
  if (auto err = fu.CreateDirectory(ChildDir(out).Path())) {
    return base::Errorf("failed to create modularized_config/zarnith_modules directory: %v", err);
  }
  c.logger->Info("Successfully created modularization folder structure.");
  return {};
}

// The entry keeps its relative path below the child folder: modules/net in the working directory
// becomes zarnith_modules/modules/net in the new folder. A relative module source in the copied
// files therefore still finds its directory.
base::Error CopyOneDir(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out, const std::string& entry) {
  const std::string src = files::Join(c.cwd, entry);
  const std::string dst = files::Join(ChildDir(out).Path(), entry);
  c.logger->Debug(base::Sprintf("Copying directory %s to %s...", src, dst));
  // The destination is made before the copy so that CopyDir has a folder to fill, also for a
  // nested entry.
  if (auto err = fu.CreateDirectory(dst)) {
    c.logger->Error(base::Sprintf("Error creating directory %s: %v", dst, err));
    return base::Errorf("error creating directory %s: %v", dst, err);
  }
  if (auto err = fu.CopyDir(src, dst, sys::Links::kCopyTargets)) {
    c.logger->Error(base::Sprintf("Error copying directory %s to %s: %v", src, dst, err));
    return base::Errorf("error copying directory %s to %s: %v", src, dst, err);
  }
  c.logger->Info(base::Sprintf("Successfully copied directory %s to %s", src, dst));
  return {};
}

base::Error copyLocalModuleDirsToModularizedConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  if (c.moduleDirs.empty()) c.logger->Debug("No locally referenced modules found in the root module");
  for (const auto& dir : c.moduleDirs) {
    // A module that refers to the root itself needs no directory copy: the root's own files are
    // put into the child by copyAllZarnithFilesToModularizedConfig.
    if (dir == ".") {
      c.logger->Debug("Skipping copying the current directory as a module");
      continue;
    }
    if (auto err = CopyOneDir(c, fu, out, dir)) return err;
  }
  return {};
}

base::Error copyAllZarnithFilesToModularizedConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  // JSON files are copied along with the others here, although Work parses only znFiles for the
  // generated files.
  std::vector<std::string> all = c.znFiles;
  all.insert(all.end(), c.znJsonFiles.begin(), c.znJsonFiles.end());
  for (const auto& name : all) {
    // Only the base name is kept, so the root's files land directly in the child folder.
    const sys::OutputPath target = ChildDir(out).Inside(files::Base(name));
    const std::string& dst = target.Path();
    c.logger->Debug(base::Sprintf("Copying file %s to %s...", name, dst));
    if (auto err = fu.CopyFile(name, target, sys::Links::kCopyTargets)) {
      c.logger->Error(base::Sprintf("Error copying file %s to %s: %v", name, dst, err));
      return base::Errorf("error copying file %s to %s: %v", name, dst, err);
    }
    c.logger->Info(base::Sprintf("Successfully copied file %s to %s", name, dst));
  }
  return {};
}

// What the copies would refuse (a link that leads outside the working
// directory or to anything but a regular file), found before anything is
// written; the failure names the kind of copy as its action would.
struct Refusal {
  // A format with one %v for the cause. It is null when nothing was refused, so it may be used
  // only after err has been tested.
  const char* format = nullptr;
  base::Error err;
};
// Goes through the sources in the order in which they are copied later: module directories, root
// files, additional directories. The first refusal is returned, with the same text its copy action
// would have used.
Refusal CheckCopySources(createModContext& c, sys::FileUtil& fu) {
  for (const auto& dir : c.moduleDirs) {
    // Skipped here because the copy skips it too; otherwise a run could be refused over something
    // it never copies.
    if (dir == ".") continue;
    if (auto err = fu.CheckCopySource(dir)) return {"failed to copy local module directories: %v", err};
  }
  std::vector<std::string> all = c.znFiles;
  all.insert(all.end(), c.znJsonFiles.begin(), c.znJsonFiles.end());
  for (const auto& name : all) {
    if (auto err = fu.CheckCopySource(name)) return {"failed to copy Zarnith files: %v", err};
  }
  for (const auto& dir : c.additionalDirsToCopy) {
    if (auto err = fu.CheckCopySource(dir)) return {"failed to copy additional directories: %v", err};
  }
  return {};
}

// These entries go through CopyOneDir like the module directories, so they too keep their relative
// paths inside the child. The first failure ends the loop.
base::Error copyAdditionalDirsToModularizedConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  if (c.additionalDirsToCopy.empty()) {
    c.logger->Debug("No additional directories to copy.");
    return {};
  }
  c.logger->Debug("Copying additional directories supplied via config file");
  for (const auto& dir : c.additionalDirsToCopy) {
    if (auto err = CopyOneDir(c, fu, out, dir)) return err;
  }
  return {};
}

// The new root offers each output of the old one again by passing on the child's. Without outputs
// no outputs.zn is written at all.
base::Error writeOutputsZnForModularConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  if (c.inspectionData->Outputs.empty()) {
    c.logger->Info("No outputs found in the inspection data.");
    return {};
  }
  auto file = ozmwrite::NewEmptyFile();
  // Inside the loop `out` is the output being written and hides the folder of the same name; the
  // call after the loop uses the folder again.
  for (const auto& [name, out] : c.inspectionData->Outputs) {
    auto [block, berr] = ozmwrite::NewBlock("output", {name});
    if (berr) return berr;
    if (!out.Description.empty()) {
      if (auto [a, e] = block->Body()->SetAttributeValue("description", dynval::StringVal(out.Description)); e) return e;
    }
    // Written only when true, so an ordinary output does not get a needless sensitive = false.
    if (out.Sensitive) {
      if (auto [a, e] = block->Body()->SetAttributeValue("sensitive", dynval::True); e) return e;
    }
    // The whole reference goes in as one raw identifier token. As a text value it would be quoted,
    // and the output would return the words instead of what the child gives.
    ozmwrite::Tokens value{ozmwrite::MakeToken(ozmsyntax::TokenIdent,
                                               base::Sprintf("module.%s.%s", kModuleLabel, name))};
    if (auto [a, e] = block->Body()->SetAttributeRaw("value", value); e) return e;
    file->Body()->AppendBlock(block);
    file->Body()->AppendNewline();
  }
  return WriteRootFile(c, fu, out, "outputs.zn", file);
}

// Copies the named variable blocks of one source file into the file being built. The names must be
// those the inspection placed in that file, as the caller groups them.
base::Error copyVariablesToFile(createModContext& c, sys::FileUtil& fu, const std::string& path,
                                const std::vector<std::string>& names, const ozmwrite::FilePtr& out) {
  c.logger->Debug(base::Sprintf("Reading file %s...", path));
  auto [src, rerr] = fu.ReadFile(path);
  if (rerr) {
    c.logger->Error(base::Sprintf("Error reading file %s: %v", path, rerr));
    return base::Errorf("error reading file %s: %v", path, rerr);
  }
  c.logger->Debug(base::Sprintf("successfully read file %s", path));
  c.logger->Debug(base::Sprintf("Parsing file %s...", path));
  auto [file, diags] = ozmwrite::ParseConfig(src, path, kStart);
  if (diags.HasErrors() || !file) {
    c.logger->Error(base::Sprintf("Error parsing file %s: %v", path, diags.Error()));
    return base::Errorf("error parsing file %s. err: %v", path, diags.Error());
  }
  c.logger->Debug(base::Sprintf("successfully parsed file %s", path));
  for (const auto& name : names) {
    ozmwrite::BlockPtr b = file->Body()->FirstMatchingBlock("variable", {name});
    // A name without a matching variable block in this file is passed over and is no error.
    if (!b) continue;
    c.logger->Debug(base::Sprintf("Copying variable %s from file %s...", name, path));
    // The parsed block itself is appended, so type, default, description and any validation come
    // along as written.
    out->Body()->AppendBlock(b);
    out->Body()->AppendNewline();
  }
  c.logger->Info(base::Sprintf("Successfully processed file %s for variables", path));
  return {};
}

// Returns the names of all variables in the inspection data, which main.zn then passes on to the
// child. The blocks are copied from the source files, since the inspection serves only to tell
// which variables there are and where.
base::Result<std::vector<std::string>> writeVariablesZnForModularConfig(createModContext& c, sys::FileUtil& fu,
                                                                        const sys::OutputPath& out) {
  std::vector<std::string> all;
  // Grouped so that each source file is read and parsed once, however many variables it declares.
  // The map sorts by path: with variables in main.zn and vars.zn, those of main.zn come first in
  // the result.
  std::map<std::string, std::vector<std::string>> byFile;
  for (const auto& [name, v] : c.inspectionData->Variables) {
    all.push_back(name);
    byFile[v.Pos.Filename].push_back(name);
  }
  if (all.empty()) {
    c.logger->Info("No variables found in the inspection data.");
    // Having no variables is a success with an empty list; main.zn then gets a module block with
    // only its source.
    return {{}, {}};
  }
  auto file = ozmwrite::NewEmptyFile();
  for (const auto& [path, names] : byFile) {
    if (auto err = copyVariablesToFile(c, fu, path, names, file)) {
      c.logger->Error(base::Sprintf("Error copying variables to file %s: %v", path, err));
      return base::Errorf("error copying variables from file %s. err: %v", path, err);
    }
  }
  if (auto err = WriteRootFile(c, fu, out, "variables.zn", file)) return err;
  return all;
}

base::Error writeMainZnForModularConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                        const std::vector<std::string>& names) {
  auto file = ozmwrite::NewEmptyFile();
  auto [block, berr] = ozmwrite::NewBlock("module", {kModuleLabel});
  if (berr) return berr;
  // The source is relative to the folder that holds main.zn, so it stays right when the staged
  // folder is put in place under its final name.
  if (auto [a, e] = block->Body()->SetAttributeValue("source", dynval::StringVal(base::Sprintf("./%s", kChildDir)));
      e) {
    return e;
  }
  // Each variable is handed through under its own name, as in region = var.region, so the child
  // sees the same inputs the old root had.
  for (const auto& name : names) {
    ozmwrite::Tokens ref{ozmwrite::MakeToken(ozmsyntax::TokenIdent, base::Sprintf("var.%s", name))};
    if (auto [a, e] = block->Body()->SetAttributeRaw(name, ref); e) return e;
  }
  file->Body()->AppendBlock(block);
  return WriteRootFile(c, fu, out, "main.zn", file, /*swapTexts=*/true);
}

// Copies the blocks the inspection lists from the parsed trees, as written. Without provider
// configurations no providers.zn is made.
base::Error writeProvidersZnForModularConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                             const Trees& trees) {
  if (c.inspectionData->ProviderConfigs.empty()) {
    c.logger->Info("No provider configurations found in the inspection data.");
    return {};
  }
  auto file = ozmwrite::NewEmptyFile();
  // Keyed by the block's address: when two configurations lead to the same block it is written
  // once, as a repeated provider block would be a duplicate configuration.
  std::set<const ozmwrite::Block*> used;
  for (const auto& [key, cfg] : c.inspectionData->ProviderConfigs) {
    ozmwrite::BlockPtr b = findProviderBlock(trees, cfg);
    // A configuration whose block is in none of the parsed files is skipped without an error.
    if (!b || !used.insert(b.get()).second) continue;
    file->Body()->AppendBlock(b);
    file->Body()->AppendNewline();
  }
  return WriteRootFile(c, fu, out, "providers.zn", file);
}

// Joins the contents of every zarnith block into a single one. With required_version in one file
// and required_providers in another, the new root gets one block holding both.
base::Error writeZarnithZnForModularConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                           const Trees& trees) {
  std::vector<ozmwrite::BlockPtr> blocks = getAllZarnithBlocks(trees);
  if (blocks.empty()) {
    c.logger->Info("No zarnith blocks found in the parsed files.");
    return {};
  }
  auto [merged, berr] = ozmwrite::NewBlock("zarnith", {});
  if (berr) return berr;
  for (const auto& b : blocks) {
    // Without a backend block in the context nothing is taken out, and a block of that kind stays
    // within the merged contents.
    if (c.backendBlock) {
      if (auto cloud = FirstBlock(b->Body(), c.backendBlock->Type(), {})) {
        // Removed before the contents are merged below, so that the new root does not hold it both
        // here and in backend.zn. The user's own file is not touched, since only the parsed tree
        // changes.
        b->Body()->RemoveBlock(cloud);
        // The animation pauses around the output line, so that the two do not write over each
        // other on the terminal.
        c.animation->Stop();
        c.logger->Info(base::Sprintf("Deleting backend block %s", cloud->Type()));
        c.ui->Output(base::Sprintf("%s Deleted backend block %s from zarnith block during modularization",
                                   helper::CheckMark(), cloud->Type()));
        c.animation->Start();
      }
    }
    // Only the tokens between the braces are taken; the merged block brings braces of its own. The
    // newline after them keeps the contents of two blocks apart.
    merged->Body()->AppendUnstructuredTokens(b->body->BuildTokens({}));
    merged->Body()->AppendNewline();
  }
  auto file = ozmwrite::NewEmptyFile();
  file->Body()->AppendBlock(merged);
  file->Body()->AppendNewline();
  return WriteRootFile(c, fu, out, "zarnith.zn", file);
}

// Puts the backend block into a zarnith block of its own. The caller must have checked that the
// context holds one.
base::Error writeBackendZnForModularConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  auto file = ozmwrite::NewEmptyFile();
  auto [block, berr] = ozmwrite::NewBlock("zarnith", {});
  if (berr) return berr;
  block->Body()->AppendBlock(c.backendBlock);
  file->Body()->AppendBlock(block);
  file->Body()->AppendNewline();
  return WriteRootFile(c, fu, out, kBackendFileName, file);
}

// Fills the new root beside the child. The variables come before main.zn because their names
// become the arguments of the module call; the first error ends the sequence and is returned for
// the caller to report.
base::Error processInspectionData(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                  const Trees& trees) {
  if (auto err = writeOutputsZnForModularConfig(c, fu, out)) return err;
  auto [names, verr] = writeVariablesZnForModularConfig(c, fu, out);
  if (verr) return verr;
  if (auto err = writeMainZnForModularConfig(c, fu, out, names)) return err;
  if (auto err = writeProvidersZnForModularConfig(c, fu, out, trees)) return err;
  if (auto err = writeZarnithZnForModularConfig(c, fu, out, trees)) return err;
  // With a configuration file no separate back end file is written, whatever the context holds.
  if (c.configFile.empty() && c.backendBlock) {
    if (auto err = writeBackendZnForModularConfig(c, fu, out)) return err;
  }
  c.logger->Info("Successfully processed inspection data to generate module files.");
  return {};
}

// Works on the copy inside the child, so it must run after the root's files were copied. The
// user's original keeps its live block.
base::Error commentBackendBlockInChildModule(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out) {
  if (c.backendFile.empty() || !c.backendBlock) {
    c.logger->Info("No backend block found to comment out in the child module.");
    return {};
  }
  // Built from the base name just as the copy was, so it leads to the same file.
  const sys::OutputPath target = ChildDir(out).Inside(files::Base(c.backendFile));
  const std::string& path = target.Path();
  auto [src, rerr] = fu.ReadFile(path);
  if (rerr) return base::Errorf("error reading file %s: %v", path, rerr);
  auto [file, diags] = ozmwrite::ParseConfig(src, path, kStart);
  if (diags.HasErrors() || !file) return base::Errorf("error parsing file %s: %v", path, diags.Error());
  // The block is looked for as the finder found it: in any top-level
  // `zarnith` block, not only the first.
  ozmwrite::BlockPtr holder, cloud;
  // Kept apart from the search result so that the error can tell a file without any zarnith block
  // from one whose zarnith blocks lack the back end.
  bool anyZarnith = false;
  for (const auto& b : file->Body()->Blocks()) {
    if (b->Type() != "zarnith" || !b->Labels().empty()) continue;
    anyZarnith = true;
    if (auto found = FirstBlock(b->Body(), c.backendBlock->Type(), {})) {
      holder = b;
      cloud = found;
      // Only the first match is handled; later blocks stay as they are.
      break;
    }
  }
  if (!anyZarnith) return base::Errorf("zarnith block not found in file %s", path);
  if (!cloud) return base::Errorf("backend block not found in file %s", path);

  // The text comes from the copied file and not from the context's block, so the comment shows
  // what this file held.
  const std::string blockText = cloud->BuildTokens({}).Bytes();
  holder->Body()->RemoveBlock(cloud);
  // The comment goes to the end of the holder's body, which need not be where the block stood.
  holder->Body()->AppendUnstructuredTokens(BackendComment(blockText, appversion::Get().Version));
  if (auto err = fu.WriteFile(target, file->Bytes())) return base::Errorf("error writing to file %s: %v", path, err);
  c.logger->Info(base::Sprintf("Successfully commented backend block in file %s", path));
  return {};
}

// Reports a failed action with its remedy; the error to return.
using Fail =
    std::function<base::Error(base::FormatString<std::string> format, const base::Error& err, const std::string& remedy)>;
// Declared ahead because moduleCreator::Work calls it, while its definition follows further down.
base::Error WriteModularizedConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                   const Trees& trees, const Fail& fail);

}  // namespace

// Gives the tokens that take the place of the live block: an explanation followed by the block's
// text, all commented out. The form depends on the text, a block comment where possible and line
// comments otherwise.
ozmwrite::Tokens BackendComment(const std::string& blockText, const std::string& version) {
  const std::string header = base::Sprintf(
      "The cloud/backend block is commented out by %s %s during modularization.\n\nIt is copied from the root "
      "module to the %s directory, \nserving as the child module in the modularized configuration.\n\nTo ensure "
      "consistency between pre- and post-modularization configurations, \nthe same backend has been replicated in "
      "the %s file \nwithin the %s directory.\n",
      "zn-migrate", version, kChildDir, kBackendFileName, kModularizedConfigDir);
  // The empty line in front is a token of its own, so that it carries no
  // indentation.
  ozmwrite::Tokens out{ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n")};
  if (blockText.find("*/") == std::string::npos) {
    // The header ends with a line break and the format adds another, so an empty line separates it
    // from the block's text.
    out.push_back(ozmwrite::MakeToken(ozmsyntax::TokenComment, base::Sprintf("%s\n%s\n*/", "/* " + header, blockText)));
    out.push_back(ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n"));
    out.push_back(ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n"));
    return out;
  }
  // The text would close a block comment early: every line becomes a line
  // comment instead, each with its own line end.
  std::string text = header + "\n" + blockText;
  // With a line break at the very end, each search in the loop below finds one. Without it the
  // last search would give npos, and end + 1 would wrap around to 0 and start over.
  if (!text.ends_with("\n")) text += "\n";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    std::string line = text.substr(start, end - start);
    // The text a, an empty line and b becomes "# a", "#" and "# b"; an empty line gets no trailing
    // space.
    out.push_back(ozmwrite::MakeToken(ozmsyntax::TokenComment, line.empty() ? "#\n" : "# " + line + "\n"));
    start = end + 1;
  }
  out.push_back(ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n"));
  return out;
}

// Parsing and checking the sources come first, so that a bad file or link ends the run before a
// folder is staged. The folder is then filled through WriteModularizedConfig, and success is
// announced only once it is in place.
base::Error moduleCreator::Work(createModContext& c) {
  sys::FileUtil& fu = *s_.fileUtil;
  c.animation->PrintMessage("Generating module files...");
  c.animation->Start();
  auto fail = [&](base::FormatString<std::string> format, const base::Error& err, const std::string& remedy) {
    // Stopped first, so that the message is not mixed with the moving line.
    c.animation->Stop();
    // The cause's text is kept, not its kind: the closing line of the run
    // must not treat it as one of the quiet endings.
    base::Error wrapped = base::Error::New(base::Sprintf(format, err.Message()));
    c.logAndDisplayMsg(wrapped.Message(), remedy, qvlog::Level::kError);
    return wrapped;
  };
  // These trees serve the provider and zarnith files; the child gets copies of the source files
  // instead.
  auto [trees, perr] = parseOZMFiles(fu, c.znFiles);
  if (perr) {
    return fail("failed to parse OZM files, err %v", perr,
                "Make sure the OZM files are valid and contain the necessary information for generating module "
                "files.\nMake sure the OZM files are not corrupted or inaccessible.");
  }
  if (auto [format, err] = CheckCopySources(c, fu); err) {
    // One of the copy actions' own texts, chosen by what was refused.
    return fail(base::RuntimeFormat(format), err,
                "Make sure every file to copy is a regular file, or a link to a regular file inside the current "
                "working directory, and try again.");
  }
  // The folder is written under a staging name and put in place once
  // complete, so that an interrupted or failed run leaves no part of one
  // for the user or the next run to take for the modularized configuration.
  // The actions report their own failures; the writer's own (the folder
  // could not be staged or put in place) are reported here.
  base::Error err = fu.WriteDirectoriesWhole({Outputs().Folder(kModularizedConfigDir)},
                                             [&](const std::vector<sys::OutputPath>& staged) {
                                               // One folder was asked for, so the staged list holds
                                               // its path at index 0.
                                               return WriteModularizedConfig(c, fu, staged[0], trees, fail);
                                             });
  // An action's failure has already gone through `fail`, which makes a new error from the text
  // alone. It therefore does not match ErrStaging and is not shown a second time.
  if (base::Is(err, base::files::ErrStaging)) {
    return fail("failed to create module folder structure: %v", err,
                "Make sure there's no existing directory named \"modularized_config\" in the current working "
                "directory.\nMake sure you have the necessary permissions to create a directory in the current "
                "working directory.");
  }
  // What is left was reported where it happened, so it is only passed on to end the chain.
  if (err) return err;
  c.logger->Info("Successfully generated module files.");
  c.ui->Output(base::Sprintf("%s Successfully generated modularized configuration in %s directory", helper::CheckMark(),
                             kModularizedConfigDir));
  return {};
}

namespace {

// The actions that fill the folder, in order; the first failure ends them.
base::Error WriteModularizedConfig(createModContext& c, sys::FileUtil& fu, const sys::OutputPath& out,
                                   const Trees& trees, const Fail& fail) {
  // The folders must exist before anything is copied or written into them. Each failure below goes
  // through `fail`, which shows it with its remedy, and the returned error keeps the staged folder
  // from being put in place.
  if (auto err = createModuleFolderStructure(c, fu, out)) {
    return fail("failed to create module folder structure: %v", err,
                "Make sure there's no existing directory named \"modularized_config\" in the current working "
                "directory.\nMake sure you have the necessary permissions to create a directory in the current "
                "working directory.");
  }
  if (auto err = copyLocalModuleDirsToModularizedConfig(c, fu, out)) {
    return fail("failed to copy local module directories: %v", err,
                "Make sure the local module directories are valid and accessible and that they are located in the "
                "current working directory.");
  }
  if (auto err = copyAllZarnithFilesToModularizedConfig(c, fu, out)) {
    return fail("failed to copy Zarnith files: %v", err, "Make sure the Zarnith files are valid and accessible.");
  }
  if (auto err = copyAdditionalDirsToModularizedConfig(c, fu, out)) {
    return fail("failed to copy additional directories: %v", err,
                "Make sure the additional directories are valid and accessible and that they are located in the "
                "current working directory.");
  }
  // The result is held back so that the animation stops on success as well as on failure, before
  // any further message.
  base::Error perr2 = processInspectionData(c, fu, out, trees);
  c.animation->Stop();
  if (perr2) {
    return fail("failed to process inspection data: %v", perr2,
                "Make sure the inspection data is valid and contains the necessary information for generating "
                "module files.\nFor Further assistance, please refer to the documentation or contact support.");
  }
  // Comes last: it rewrites a file that the copy step put into the child, and running it earlier
  // would find no such file.
  if (auto err = commentBackendBlockInChildModule(c, fu, out)) {
    return fail("failed to comment backend block in child module: %v", err,
                "Make sure the backend block is valid and accessible.\nFor Further assistance, please refer to the "
                "documentation or contact support.");
  }
  return {};
}

}  // namespace

// The table is built on the first call and never deleted, so the reference stays good until the
// process ends, even while other static objects are being destroyed.
const cmdcommon::Outputs& Outputs() {
  static const auto* table = new cmdcommon::Outputs({cmdcommon::OutputFolder(kModularizedConfigDir)});
  return *table;
}

}  // namespace modcreate
