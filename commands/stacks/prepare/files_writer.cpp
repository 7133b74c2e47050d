// The step that writes the generated stack files and the migration
// infrastructure that applies them.
#include <algorithm>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/os/embed.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/generate.h"
#include "libs/ozm/v2/ozmwrite/parser.h"

// Writes the generated stack files and the migration infrastructure to disk from what earlier
// steps left in the store. Work first checks the destination of each module copy, then hands
// WriteFolders to a helper that stages the two folders, so WriteFolders and what it calls must
// write to the paths they are given, not to the final names. The order inside WriteFolders
// matters: the embedded templates are copied before AppendVarsetLinks and AppendImport, which read
// and extend the main.zn among them. CopyModule brings the local modules along and comments out
// their provider blocks in the copy.
ZN_EMBEDDED_TREE(stacks_infra_templates);

namespace stacksprep {

// Maps a module source to its place below the generated directory, or refuses it. The path is
// cleaned before it is judged, so only where it ends up counts: "./a/../b" becomes "b" and lands
// in "_stacks_generated/b", while "./a/../../x" becomes "../x" and is refused. Work uses the error
// to refuse a run early, and CopyModule uses the path to place the copy.
base::Result<std::string> ModuleCopyDestination(const std::string& source) {
  // An empty source is refused here as well; it has to be tested first, because front() on an
  // empty string is undefined.
  if (source.empty() || source.front() == '/') {
    return base::Errorf(
        "module source %q is an absolute path: only a module inside the configuration directory "
        "can be copied into %s; move it below the configuration directory and refer to it "
        "with \"./\"",
        source, kStacksGeneratedDir);
  }
  const std::string clean = base::files::Clean(source);
  // A clean path of "." is the configuration directory itself: its copy would be the generated
  // directory rather than a folder inside it.
  if (clean == "." || base::files::LeavesDir(clean)) {
    return base::Errorf(
        "module source %q lies outside the configuration directory: its copy would land "
        "outside %s; move the module below the configuration directory and refer to it "
        "with \"./\"",
        source, kStacksGeneratedDir);
  }
  return base::files::Join(kStacksGeneratedDir, clean);
}

namespace {

// Ends in "ref - " because CommentProviderBlocks adds the link, the provider block and the closing
// marker after it.
constexpr const char* kProviderCommentOpen =
    "/* commented by zn-migrate"
    "   We are commenting on the provider config declaration on the child module because stacks explicitly prohibit "
    "declaring provider config inside sub-modules which are being referred to in the component.\n"
    "   ref - ";

// The text with every top-level provider block commented out; a block that
// holds "*/" would end a block comment early, so it gets line comments.
std::string CommentProviderBlocks(const std::string& src, const std::vector<std::pair<int, int>>& ranges) {
  // The ranges are byte offsets with the end excluded, and they must be in ascending order without
  // overlap, since each pass copies the text between the previous block and this one. With ranges
  // {10, 30} and {50, 60}, the bytes 0 to 9, 30 to 49 and 60 onwards are kept as they are.
  std::string out;
  int at = 0;
  for (const auto& [start, end] : ranges) {
    out += src.substr(at, start - at);
    const std::string block = src.substr(start, end - start);
    if (block.find("*/") == std::string::npos) {
      out += std::string(kProviderCommentOpen) + kStackProviderDocsLink + " \n" + block + "\n*/";
    } else {
      out += std::string("# commented by zn-migrate: stacks do not allow provider configuration inside a module "
                         "used by a component.\n# ref - ") +
             kStackProviderDocsLink + "\n";
      // Prefixes each line of the block. For "a\nb" the first pass finds the newline at 1 and
      // writes "# a" with its newline; the second finds none, takes the block's size 3 as the end,
      // writes "# b" and sets line to 4, which ends the loop. No newline follows the last line,
      // because the one after the block arrives with the next piece of the source.
      size_t line = 0;
      while (line <= block.size()) {
        size_t nl = block.find('\n', line);
        if (nl == std::string::npos) nl = block.size();
        out += "# " + block.substr(line, nl - line);
        if (nl < block.size()) out += "\n";
        line = nl + 1;
      }
    }
    at = end;
  }
  // Adds what follows the last block; with no ranges this is the whole text unchanged. A block
  // that ends the file leaves at equal to the size, for which substr gives an empty string.
  return out + src.substr(at);
}

// Declares no fields of its own: the tools come from the Deps handed to the base class, and the
// data from the store passed to Work.
class stacksFilesWriter final : public BuilderStep {
 public:
  explicit stacksFilesWriter(const Deps& d) : BuilderStep("stacks-files-writer", d) {}

  // Returns an empty error on success. The store is only read here, and the private methods take
  // it as const, so the step's results are the folders on disk.
  base::Error Work(runnerStore& store) override {
    qvlog::Logger& log = Log();
    Spin("Generating stack configuration files");
    log.Info("Generating stacks configuration files");
    // Every copy must land inside the generated directory; checked before
    // anything is written, so that a refused run leaves no files.
    for (const auto& m : store.copyModuleDirs) {
      // Only the error is of use at this point; CopyModule works out the destination again when it
      // copies.
      if (auto [dst, err] = ModuleCopyDestination(m); err) {
        StopSpin();
        Fail(err.Message());
        return err;
      }
    }
    // Both folders are written under staging names and put in place
    // together once complete: an interrupted or failed run leaves neither
    // half-written for the sanity check or `stacks execute` to take for
    // finished. The writing reports its own failures; the writer's own
    // (the folders could not be staged or put in place) are reported here.
    // Named from the working directory, where the sweep looks for their
    // leftovers: the process leaves it only after this step.
    const std::vector<sys::OutputPath> dirs = {Outputs().Folder(kStacksGeneratedDir),
                                               Outputs().Folder(kStacksMigrationInfraDir)};
    // The positions in staged follow those in dirs: 0 is the generated folder and 1 the
    // infrastructure folder. Changing the order of one means changing the other, or the files
    // would land in the wrong folder.
    base::Error err = d_.fileUtil->WriteDirectoriesWhole(
        dirs, [&](const std::vector<sys::OutputPath>& staged) { return WriteFolders(store, staged[0], staged[1]); });
    if (base::Is(err, base::files::ErrStaging)) {
      const std::string what =
          base::Sprintf("creating directories %s and %s: %v", kStacksGeneratedDir, kStacksMigrationInfraDir, err);
      Fail("Error " + what, "error " + what);
      StopSpin();
    }
    // Staging failures and errors from WriteFolders both leave here, so the success messages below
    // appear only once both folders are in place.
    if (err) return err;
    Done("Stack configuration files generated successfully");
    log.Info(base::Sprintf("Stacks configuration files generated, found in dir: %s", kStacksGeneratedDir));
    return {};
  }

 private:
  // Fills the generated folder `gen` and the infrastructure folder `infra`.
  base::Error WriteFolders(const runnerStore& store, const sys::OutputPath& gen, const sys::OutputPath& infra) {
    // Each row joins a file name, its content and the word used for it in failure messages. The
    // content is held by reference into the store, so no file tree is copied.
    const struct {
      const char* file;
      const ozmwrite::FilePtr& content;
      const char* what;
    } files[] = {{"variables.zncomponent.ozm", store.StacksFileSet.VariablesFile, "variables"},
                 {"providers.zncomponent.ozm", store.StacksFileSet.ProvidersFile, "providers"},
                 {"outputs.zncomponent.ozm", store.StacksFileSet.OutputsFile, "outputs"},
                 {"components.zncomponent.ozm", store.StacksFileSet.ComponentsFile, "components"},
                 {"deployment.zndeploy.ozm", store.StacksFileSet.DeploymentFile, "deployments"}};
    // Sensitive values kept out of variable sets stand in the deployment
    // file in clear: it is kept private and the user is told.
    const bool clearSecrets = store.foundSensitiveVariables && !store.portSensitiveToVarset;
    for (const auto& f : files) {
      const sys::OutputPath path = gen.Inside(f.file);
      // A file without content is still written, as an empty one, so a successful run leaves all
      // the names in the table above.
      const std::string text = f.content ? f.content->Bytes() : std::string();
      // The string_view makes this a comparison of text, where two plain char pointers would be
      // compared by address. The literal has to stay equal to the name in the table, or the
      // deployment file would go through WriteFile and not be kept private.
      const bool secret = clearSecrets && std::string_view(f.file) == "deployment.zndeploy.ozm";
      base::Error err = secret ? d_.fileUtil->WritePrivateFile(path, text) : d_.fileUtil->WriteFile(path, text);
      if (err) {
        Fail(base::Sprintf("Failed to write %s file: %s", f.what, err.Message()),
             base::Sprintf("Failed to write %s file", f.what), "error", err);
        StopSpin();
        return err;
      }
    }
    // The warning names the final folder, because the path in gen is only the one used while
    // writing.
    if (clearSecrets) {
      Report().Warn(
          base::Sprintf("%s/deployment.zndeploy.ozm holds the values of sensitive variables in clear: keep it "
                        "out of version control.",
                        kStacksGeneratedDir));
    }
    // This has to come before the edits below: AppendVarsetLinks and AppendImport read the main.zn
    // that this copy puts into infra.
    if (base::Error e = d_.fileUtil->CopyDirFromEmbeddedFs(zn_embed_stacks_infra_templates(), ".", infra.Path())) {
      Fail(base::Sprintf("Error copying directory %s: %v", kStacksMigrationInfraDir, e),
           base::Sprintf("error copying directory %s: %v", kStacksMigrationInfraDir, e));
      return e;
    }
    if (store.portSensitiveToVarset) {
      if (base::Error e = AppendVarsetLinks(store, infra)) {
        StopSpin();
        Fail(base::Sprintf("Failed to append varset linking resources to %s/main.zn: %v", kStacksMigrationInfraDir, e),
             "Failed to append varset linking resources to main.zn", "error", e);
        return e;
      }
    }
    {
      const sys::OutputPath target = infra.Inside("variables.zn");
      const std::string& path = target.Path();
      // Building and writing share verr: vf is used only if it was built, and either failure gets
      // the same report.
      auto [vf, verr] = InfraVariables(store);
      if (!verr) verr = d_.fileUtil->WriteFile(target, vf->Bytes());
      if (verr) {
        Fail(base::Sprintf("Error writing file %s: %v", path, verr),
             base::Sprintf("error writing file %s: %v", path, verr));
        return verr;
      }
    }
    for (const auto& m : store.copyModuleDirs) {
      if (base::Error e = CopyModule(store, m, gen)) return e;
    }
    if (base::Error e = d_.fileUtil->WriteFile(gen.Inside(".zarnith-version"), store.ZarnithVersion)) {
      Fail(base::Sprintf("failed to write .zarnith-version file: %v", e));
      return e;
    }
    // An id that is unset and one that is empty are treated alike: no import is written. Running
    // after AppendVarsetLinks puts the import block at the end of main.zn.
    if (store.existingStackProjectId && !store.existingStackProjectId->empty()) {
      if (base::Error e = AppendImport(store, infra)) {
        Fail("failed to modify main.zn in stacks migration infra: " + e.Message(),
             "failed to modify main.zn in stacks migration infra", "error", e);
        return e;
      }
    }
    return {};
  }

  // Parses main.zn, appends one resource for each deployment in the map, then makes the migration
  // resource depend on them. An entry "dev" with the id "varset-1" gives a zne_stack_variable_set
  // block labelled varset_link_for_deployment_dev, whose variable_set_id is "varset-1". The labels
  // are kept in links so that depends_on names the same resources.
  base::Error AppendVarsetLinks(const runnerStore& store, const sys::OutputPath& infra) {
    const sys::OutputPath target = infra.Inside("main.zn");
    const std::string& path = target.Path();
    auto [src, rerr] = d_.fileUtil->ReadFile(path);
    if (rerr) {
      Fail(base::Sprintf("failed to read file %s: %v", path, rerr));
      return rerr;
    }
    auto [f, diags] = ozmwrite::ParseConfig(src, path, ozm::Pos{1, 1, 0});
    if (diags.HasErrors() || !f) {
      Fail("Failed to parse main.zn file: " + diags.Error(), "Failed to parse main.zn file", "errors", diags.Error());
      return base::Errorf("failed to parse main.zn file: %s", diags.Error());
    }
    ozmwrite::BodyPtr body = f->Body();
    std::vector<std::string> links;
    for (const auto& [dep, id] : store.deployementToVarsetIDMap) {
      body->AppendNewline();
      body->AppendNewline();
      body->AppendNewline();
      const std::string label = base::Sprintf("varset_link_for_deployment_%s", dep);
      auto [blk, berr] = body->AppendNewBlock("resource", {"zne_stack_variable_set", label});
      if (berr) return berr;
      if (auto [a, e] = blk->Body()->SetAttributeValue("variable_set_id", dynval::StringVal(id)); e) return e;
      // Raw tokens keep this a reference; a string value would be written in quotes and become
      // plain text.
      if (auto [a, e] = blk->Body()->SetAttributeRaw("stack_id", RawTokens("zne_stack.stack.id")); e) return e;
      body->AppendNewline();
      links.push_back(label);
    }
    // If main.zn has no such block, the links are still written and only depends_on is left out.
    // The list is put together from tokens because its entries are references, not strings.
    // Without links it comes out empty.
    if (ozmwrite::BlockPtr mig = body->FirstMatchingBlock("resource", {"znmigrate_stack_migration", "stack_migration"})) {
      ozmwrite::Tokens toks{ozmwrite::MakeToken(ozmsyntax::TokenOBrack, "["),
                            ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n")};
      for (size_t i = 0; i < links.size(); ++i) {
        toks.push_back(ozmwrite::MakeToken(ozmsyntax::TokenIdent, "zne_stack_variable_set." + links[i]));
        // The comma goes between entries only: with two links the first gets one and the last does
        // not.
        if (i + 1 < links.size()) toks.push_back(ozmwrite::MakeToken(ozmsyntax::TokenComma, ","));
        toks.push_back(ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n"));
      }
      // The writer's formatting indents the lines of the list.
      toks.push_back(ozmwrite::MakeToken(ozmsyntax::TokenCBrack, "]"));
      if (auto [a, e] = mig->Body()->SetAttributeRaw("depends_on", toks); e) return e;
    }
    // The edits up to here were made in memory, so an earlier return leaves main.zn on disk as it
    // was read.
    return d_.fileUtil->WriteFile(target, f->Bytes());
  }

  // Builds variables.zn in memory, with one variable block per entry that carries the value as its
  // default; WriteFolders writes it out. An organization name of "acme" becomes a variable block
  // "organization_name" with default = "acme".
  base::Result<ozmwrite::FilePtr> InfraVariables(const runnerStore& store) {
    // Both conditions are needed: a path without a loaded stackCfg falls back to the other values
    // in the store, so stackCfg is not read through when it is unset.
    const bool config = !d_.configFilePath.empty() && store.stackCfg;
    std::vector<std::pair<std::string, dynval::Value>> mapping(store.WorkspaceDeploymentMapping.begin(),
                                                               store.WorkspaceDeploymentMapping.end());
    // Without a configuration file the organization comes from the cloud block, and is empty if
    // there is none. The directory given in stacks_config_file_dir is the final folder below the
    // working directory, not the staged one, which does not keep its name.
    const std::pair<const char*, dynval::Value> vars[] = {
        {"organization_name",
         dynval::StringVal(config ? store.stackCfg->OrganizationName
                                  : (store.ulvCloudBlock ? store.ulvCloudBlock->OrganizationAttribute : ""))},
        {"zne_hostname", dynval::StringVal(constants::kDefaultHostname)},
        {"project_name", dynval::StringVal(config ? store.stackCfg->StackProjectName : store.stacksProjectNameIO)},
        {"stack_name", dynval::StringVal(config ? store.stackCfg->StackName : store.stacksNameIO)},
        {"stacks_config_file_dir", dynval::StringVal(store.Abs(kStacksGeneratedDir))},
        {"zarnith_config_dir", dynval::StringVal(store.workingDir)},
        // No workspaces gives an empty map rather than no value.
        {"workspace_deployment_mapping",
         mapping.empty() ? dynval::MapValEmpty(dynval::String) : dynval::MapVal(mapping)},
    };
    ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
    bool first = true;
    for (const auto& [name, v] : vars) {
      if (!first) f->Body()->AppendNewline();
      first = false;
      auto [blk, e] = f->Body()->AppendNewBlock("variable", {name});
      if (e) return e;
      if (auto [a, ae] = blk->Body()->SetAttributeValue("default", v); ae) return ae;
    }
    return f;
  }

  // Copies one module into `gen`, the generated folder being written.
  base::Error CopyModule(const runnerStore& store, const std::string& source, const sys::OutputPath& gen) {
    // The destination is given from the configuration directory, but the copy goes into the staged
    // folder, so the leading folder is taken off again: "_stacks_generated/modules/net" becomes
    // "modules/net" and is then placed inside gen.
    auto [rel, derr] = ModuleCopyDestination(source);
    if (derr) return derr;
    auto [inside, ierr] = base::files::Rel(kStacksGeneratedDir, rel);
    if (ierr) return ierr;
    const sys::OutputPath copy = gen.Inside(inside);
    const std::string& dst = copy.Path();
    // The provider blocks are commented out in this copy, so the user's own module stays as it is.
    if (base::Error e = d_.fileUtil->CopyDir(store.Abs(source), dst, sys::Links::kCopyTargets)) return e;
    auto [files, lerr] = d_.fileUtil->GetFilesByExtensionFromRootDirOnly(dst, ".zn");
    if (lerr) {
      Fail(base::Sprintf("error getting zarnith files in %s , error: %+v", dst, lerr),
           base::Sprintf("error getting files with .zn extension from directory %s: %v", dst, lerr));
      return lerr;
    }
    // The work is done in two passes. The first parses each listed file and collects both the
    // problems and the provider ranges; the second rewrites files, and runs only if the first met
    // no errors. One run can thus report several broken files at once.
    ozm::Diagnostics all;
    std::vector<std::pair<std::string, std::vector<std::pair<int, int>>>> edits;
    // The listing names each file "dst/name" already.
    for (const std::string& path : files) {
      auto [src, rerr] = d_.fileUtil->ReadFile(path);
      if (rerr) {
        ozm::Diagnostic diag;
        diag.Severity = ozm::DiagError;
        diag.Summary = base::Sprintf("failed to read file %s", path);
        diag.Detail = rerr.Message();
        all.Append(diag);
        continue;
      }
      auto [parsed, diags] = ozmsyntax::ParseConfig(src, path, ozm::Pos{1, 1, 0});
      all.Extend(diags);
      if (diags.HasErrors() || !parsed) continue;
      std::vector<std::pair<int, int>> ranges;
      for (const auto& b : dynamic_cast<const ozmsyntax::Body*>(parsed->Body.get())->Blocks) {
        // Only blocks at the top level of a file are looked at. The offsets count bytes, as
        // CommentProviderBlocks expects when it cuts the text.
        if (b->Type == "provider") ranges.emplace_back(b->Range().Start.Byte, b->Range().End.Byte);
      }
      if (!ranges.empty()) edits.emplace_back(path, ranges);
    }
    if (all.HasErrors()) {
      Fail("Failed to parse OZM files: " + all.Error(), "Failed to parse OZM files", "errors", all.Error());
      StopSpin();
      return base::Errorf("failed to parse OZM files: %s", all.Error());
    }
    for (const auto& [path, ranges] : edits) {
      // The first pass kept only offsets, so the text is read again. The offsets fit only while
      // the file holds the same bytes that were parsed.
      auto [src, rerr] = d_.fileUtil->ReadFile(path);
      if (rerr) {
        Log().Error(base::Sprintf("failed to read file %s: %v", path, rerr));
        continue;
      }
      // The files are those directly in the copy.
      if (base::Error e =
              d_.fileUtil->WriteFile(copy.Inside(base::files::Base(path)), CommentProviderBlocks(src, ranges))) {
        Fail(base::Sprintf("failed to write file %s: %v", path, e));
        return e;
      }
    }
    return {};
  }

  // Adds the import block as text at the end of main.zn without parsing the file. The caller must
  // have checked that existingStackProjectId is set, because it is dereferenced here.
  base::Error AppendImport(const runnerStore& store, const sys::OutputPath& infra) {
    const sys::OutputPath target = infra.Inside("main.zn");
    const std::string& path = target.Path();
    auto [src, rerr] = d_.fileUtil->ReadFile(path);
    if (rerr) {
      Fail(base::Sprintf("failed to read file %s: %v", path, rerr));
      return rerr;
    }
    // The identifier goes in through the writer's string tokens, so that a
    // quote or "${" in it stays text.
    const std::string id = ozmwrite::TokensForValue(dynval::StringVal(*store.existingStackProjectId)).Bytes();
    const std::string text = src + "\n" + "\nimport {\n  to = zne_project.stack_project\n  id = " + id + "\n}\n" + "\n";
    if (base::Error e = d_.fileUtil->WriteFile(target, text)) {
      Fail(base::Sprintf("failed to write file %s: %v", path, e));
      return e;
    }
    return {};
  }
};

}  // namespace

RunnerPtr NewFilesWriter(const Deps& d) { return std::make_shared<stacksFilesWriter>(d); }

// The table is built on the first call and is not destroyed, so the returned reference stays valid
// until the process ends, even while other static objects are being torn down.
const cmdcommon::Outputs& Outputs() {
  static const auto* table = new cmdcommon::Outputs(
      {cmdcommon::OutputFolder(kStacksGeneratedDir), cmdcommon::OutputFolder(kStacksMigrationInfraDir)});
  return *table;
}

}  // namespace stacksprep
