// The step of `stacks prepare` that names the files the configuration
// reads by its module's own path and that the copies into the generated
// folder leave behind: said before anything is written, and the run goes
// on. It follows the components step, which settles the module folders
// that are copied.
#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "helper/module_reads.h"
#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace stacksprep {

namespace {

class ReadsChecker final : public BuilderStep {
 public:
  explicit ReadsChecker(const Deps& d) : BuilderStep("stacks-reads-checker", d) {}

 private:
  // The root's reads land in the component file, whose module path is the
  // generated folder itself: only the module folders go along.
  base::Error Work(runnerStore& store) override {
    std::vector<std::string> rootFiles;
    for (const auto& f : store.znFiles) rootFiles.push_back(base::files::Base(f));
    const helper::UncarriedReads r = helper::FindUncarriedReads(store.workingDir, rootFiles, store.copyModuleDirs);
    std::vector<helper::ModulePathRead> left = r.missing;
    left.insert(left.end(), r.loose.begin(), r.loose.end());
    std::vector<std::string> texts;
    if (!left.empty()) {
      texts.push_back(helper::MissingReadsWarning(
          kStacksGeneratedDir, left,
          "Keep each inside the folder of the module that reads it (a file the root configuration reads, inside "
          "the folder of a module it calls): those folders are copied whole."));
    }
    if (!r.outside.empty()) texts.push_back(helper::OutsideReadsWarning(kStacksGeneratedDir, r.outside));
    if (!r.byRoot.empty()) {
      texts.push_back(base::Sprintf(
          "We have found the following references to path.root in the root configuration: in %s path.root no "
          "longer names this folder, and no copy of what they read lies where it names:\n%s\nWrite path.module "
          "in place of path.root in each, and keep what it reads inside the folder of a module the root "
          "configuration calls.",
          kStacksGeneratedDir, helper::ListReads(r.byRoot)));
    }
    for (const auto& text : texts) Report().Warn(text);
    return {};
  }
};

}  // namespace

RunnerPtr NewReadsChecker(const Deps& d) { return std::make_shared<ReadsChecker>(d); }

}  // namespace stacksprep
