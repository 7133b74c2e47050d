// The step that looks, before anything is written, for the files the
// configuration reads by its module's own path and that the copy into the
// child module would leave behind: the child fails on them as soon as the
// tool plans it, although the run itself succeeds.
#include "commands/modules/create/create.h"
#include "libs/base/core/format.h"

namespace modcreate {

std::vector<std::string> UncarriedReadsWarnings(const helper::UncarriedReads& r,
                                                const std::vector<std::string>& additional) {
  std::vector<std::string> out;
  if (!r.missing.empty()) {
    std::string entries;
    for (const auto& list : {additional, r.folders}) {
      for (const auto& d : list) entries += (entries.empty() ? "" : ", ") + base::Sprintf("%q", d);
    }
    out.push_back(base::Sprintf(
        "We have found the following files that the configuration reads through path.module and that will not be "
        "copied into %s:\n%s\nTo copy them, add their folders to the configuration file given with -config-file:\n"
        "  additional_directories_to_copy = [%s]",
        kModularizedConfigDir, helper::ListReads(r.missing), entries));
  }
  if (!r.loose.empty()) {
    out.push_back(base::Sprintf(
        "We have found the following files that the configuration reads through path.module directly in the "
        "current working directory, where only the .zn files are copied into %s:\n%s\nMove each into a folder, "
        "refer to it there and add the folder to additional_directories_to_copy in the configuration file given "
        "with -config-file.",
        kModularizedConfigDir, helper::ListReads(r.loose)));
  }
  if (!r.outside.empty()) {
    out.push_back(helper::OutsideReadsWarning(kModularizedConfigDir, r.outside));
  }
  return out;
}

base::Error copiedReadsChecker::Work(createModContext& c) {
  std::vector<std::string> rootFiles = c.znFiles;
  rootFiles.insert(rootFiles.end(), c.znJsonFiles.begin(), c.znJsonFiles.end());
  std::vector<std::string> trees = c.moduleDirs;
  trees.insert(trees.end(), c.additionalDirsToCopy.begin(), c.additionalDirsToCopy.end());
  const helper::UncarriedReads found = helper::FindUncarriedReads(c.cwd, rootFiles, trees);
  for (const auto& text : UncarriedReadsWarnings(found, c.additionalDirsToCopy)) {
    c.logger->Warn(text);
    c.ui->Warn(text);
  }
  return {};
}

}  // namespace modcreate
