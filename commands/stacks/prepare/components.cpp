// The components step of `stacks prepare`: one stack component per module
// call of the root configuration.
#include <algorithm>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "helper/module_calls.h"
#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmwrite/generate.h"
#include "libs/ozm/v2/ozmwrite/parser.h"
#include "libs/zarnith-config-inspect/znconfig/load.h"

namespace stacksprep {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again. An empty search text is not allowed: it would match at each new position and
// the loop would not end.
std::string ReplaceAll(std::string s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) {
    s.replace(at, from.size(), to);
  }
  return s;
}

// Looks up where a module call was installed, with the call's name as the key. The directory is
// returned as recorded, and One makes it absolute through the store. A file without a "Modules"
// array ends in the same error as an unknown key.
base::Result<std::string> findResolvedModuleDir(const std::string& workingDir, const std::string& key) {
  auto [text, err] = base::files::ReadFile(base::files::Join(workingDir, ".zarnith/modules/modules.json"));
  if (err) return base::Errorf("failed to read modules.json: %w", err);
  auto [doc, perr] = base::json::Parse(text);
  if (perr) return base::Errorf("failed to parse modules.json: %w", perr);
  const base::json::Value* mods = doc.Find("Modules");
  if (mods && mods->IsArray()) {
    for (const auto& m : mods->Items()) {
      const base::json::Value* k = m.Find("Key");
      const base::json::Value* dir = m.Find("Dir");
      if (k && k->IsString() && k->AsString() == key) return dir && dir->IsString() ? dir->AsString() : "";
    }
  }
  return base::Errorf("module key %q not found in modules.json", key);
}

// Build goes through the root module's calls. For each, One finds the source block and the child
// module's interface, and Component writes the new block from both. Along the way
// store.copyModuleDirs collects the local modules, which CalledModules then completes and sorts.
class stacksComponentFileBuilder final : public FileBuilderStep {
 public:
  explicit stacksComponentFileBuilder(const Deps& d)
      : FileBuilderStep("stacks-components-builder", d,
                        {"Creating components from module blocks from zarnith configuration",
                         "Creating components from modules for stacks", "Failed to generate stacks components", false,
                         "Created components from module blocks from zarnith configuration",
                         "Successfully created components from modules for stacks"},
                        &StacksFileSet::ComponentsFile) {}

 private:
  // Calls in name order, so that the file is the same on every run.
  base::Result<ozmwrite::FilePtr> Build(runnerStore& store) override {
    ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
    writeFileHeaderComment(f->Body());
    // Without a root module the file holds just its header comment.
    if (store.rootModule) {
      for (const auto& [name, call] : store.rootModule->ModuleCalls) {
        if (base::Error e = One(name, call, f->Body(), store)) return e;
      }
    }
    // This has to follow the loop, since One adds the local sources from which the search for
    // further modules starts.
    if (base::Error e = CalledModules(store)) return e;
    return f;
  }

  // The modules of the components may call local modules of their own:
  // those are copied too, at their relative places. A call that leaves the
  // working directory, and a link that a copy would refuse, fail the step
  // here, before anything is written.
  base::Error CalledModules(runnerStore& store) {
    // The starting points are cleaned copies; the entries already in the store keep the spelling
    // of their call.
    std::vector<std::string> starts;
    for (const auto& m : store.copyModuleDirs) starts.push_back(base::files::Clean(m));
    // The walk reads each directory through this function, so a module that does not load ends the
    // step with its diagnostics.
    helper::ModuleInspector inspect = [](const std::string& dir) -> base::Result<std::shared_ptr<znconfig::Module>> {
      auto [mod, diags] = znconfig::LoadModule(dir);
      if (diags.HasErrors()) return base::Errorf("failed to load module: %s", diags.Error());
      return std::make_shared<znconfig::Module>(std::move(mod));
    };
    auto [reached, err] = helper::FollowLocalModuleCalls(inspect, store.workingDir, starts);
    if (err) return err;
    store.copyModuleDirs.insert(store.copyModuleDirs.end(), reached.begin(), reached.end());
    // A folder is copied before the folders inside it, so that its copy
    // does not undo theirs.
    auto depth = [](const std::string& m) {
      // Depth is the number of slashes in the cleaned path: modules/net has 1 and modules/net/sub
      // has 2, so the outer folder sorts first.
      const std::string clean = base::files::Clean(m);
      return std::count(clean.begin(), clean.end(), '/');
    };
    // The sort is stable, so folders of equal depth stay in the order in which they were found.
    std::stable_sort(store.copyModuleDirs.begin(), store.copyModuleDirs.end(),
                     [&](const std::string& a, const std::string& b) { return depth(a) < depth(b); });
    for (const auto& m : store.copyModuleDirs) {
      if (auto [dst, derr] = ModuleCopyDestination(m); derr) continue;  // the writer refuses it with its own text
      if (base::Error e = d_.fileUtil->CheckCopySource(store.Abs(m))) return e;
    }
    return {};
  }

  // Writes the component for one call. The inspected call gives the place, source and version, but
  // the arguments have to be carried over as written, so the file holding the call is read again
  // and its block searched by name. The module must be installed, or the lookup of its directory
  // fails.
  base::Error One(const std::string& name, const znconfig::ModuleCall& call, const ozmwrite::BodyPtr& body,
                  runnerStore& store) {
    const std::string file = call.Pos.Filename;
    auto [src, rerr] = base::files::ReadFile(store.Abs(file));
    if (rerr) return base::Errorf("failed to read file: %s err: %v", file, rerr);
    auto [parsed, diags] = ozmwrite::ParseConfig(src, "", ozm::Pos{1, 1, 0});
    if (diags.HasErrors() || !parsed) return base::Errorf("failed to parse OZM config: %s", diags.Error());
    auto [dir, derr] = findResolvedModuleDir(store.workingDir, name);
    if (derr) return base::Errorf("failed to resolve module directory for %q: %w", name, derr);
    auto [child, ldiags] = znconfig::LoadModule(store.Abs(dir));
    if (ldiags.HasErrors()) return base::Errorf("failed to load module: %s", ldiags.Error());
    // The child module decides what is carried over: its variables name the possible inputs and
    // its required providers name the provider entries.
    std::vector<std::string> vars, providers;
    for (const auto& [v, _] : child.Variables) vars.push_back(v);
    for (const auto& [p, _] : child.RequiredProviders) providers.push_back(p);
    for (const auto& b : parsed->Body()->Blocks()) {
      const auto labels = b->Labels();
      if (b->Type() != "module" || labels.empty() || labels.front() != name) continue;
      Log().Debug("processing module block", "module", name, "file", file);
      std::string version = call.Version;
      // A local module is noted for copying and loses its version, so Component writes no version
      // attribute for it. Other sources keep the version of the call.
      if (helper::IsLocalModuleSource(call.Source)) {
        store.copyModuleDirs.push_back(call.Source);
        version.clear();
      }
      if (base::Error e = Component(body, b, name, vars, call.Source, providers, version)) return e;
    }
    return {};
  }

  // Appends one component block with source, inputs, an optional version and providers. An error
  // part way leaves the block unfinished in the body, which is harmless only because Build then
  // returns the error instead of the file.
  static base::Error Component(const ozmwrite::BodyPtr& body, const ozmwrite::BlockPtr& mod, const std::string& name,
                               const std::vector<std::string>& vars, const std::string& source,
                               const std::vector<std::string>& providers, const std::string& version) {
    auto [blk, berr] = body->AppendNewBlock("component", {name});
    if (berr) return berr;
    ozmwrite::BodyPtr cb = blk->Body();
    std::vector<ozmwrite::ObjectAttrTokens> inputs;
    for (const auto& v : vars) {
      // Going by the child's variables leaves out arguments such as source that are not inputs. A
      // variable that the call does not set gets no entry.
      ozmwrite::AttributePtr a = mod->Body()->GetAttribute(v);
      if (!a) continue;
      // The expression is carried over as text with its references renamed: module.net.id becomes
      // component.net.id.
      std::string text = ReplaceAll(ExprText(a), "module.", "component.");
      // Leading blanks of the copied expression are cut; a text of nothing but blanks is passed on
      // unchanged.
      size_t lead = text.find_first_not_of(" \t");
      inputs.push_back({ozmwrite::TokensForValue(dynval::StringVal(v)),
                        RawTokens(lead == std::string::npos ? text : text.substr(lead))});
    }
    if (auto [a, e] = cb->SetAttributeValue("source", dynval::StringVal(source)); e) return e;
    cb->AppendNewline();
    auto [inTok, ierr] = ozmwrite::TokensForObject(inputs);
    if (ierr) return ierr;
    if (auto [a, e] = cb->SetAttributeRaw("inputs", inTok); e) return e;
    cb->AppendNewline();
    if (!version.empty()) {
      if (auto [a, e] = cb->SetAttributeValue("version", dynval::StringVal(version)); e) return e;
      cb->AppendNewline();
    }
    std::vector<ozmwrite::ObjectAttrTokens> provs;
    // Each provider points to the configuration labelled "this": for dns the entry is dns =
    // provider.dns.this. This step does not write those provider configurations.
    for (const auto& p : providers) {
      auto [pn, e] = ozmwrite::TokensForIdentifier(p);
      if (e) return e;
      provs.push_back({pn, RawTokens("provider." + p + ".this")});
    }
    cb->AppendNewline();
    auto [pTok, perr] = ozmwrite::TokensForObject(provs);
    if (perr) return perr;
    if (auto [a, e] = cb->SetAttributeRaw("providers", pTok); e) return e;
    body->AppendNewline();
    body->AppendNewline();
    return {};
  }
};

}  // namespace

RunnerPtr NewComponentsBuilder(const Deps& d) { return std::make_shared<stacksComponentFileBuilder>(d); }

}  // namespace stacksprep
