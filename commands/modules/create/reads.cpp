// The step that looks, before anything is written, for the files the
// configuration reads by its module's own path and that the copy into the
// child module would leave behind: the child fails on them as soon as the
// tool plans it, although the run itself succeeds.
#include <algorithm>

#include "commands/modules/create/create.h"
#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace modcreate {

namespace {

// A text as a quoted string of the configuration language, where "${" and
// "%{" would begin a template.
std::string Quoted(const std::string& s) {
  const std::string q = base::Sprintf("%q", s);
  std::string out;
  for (size_t i = 0; i < q.size(); ++i) {
    if ((q[i] == '$' || q[i] == '%') && i + 1 < q.size() && q[i + 1] == '{') out += q[i];
    out += q[i];
  }
  return out;
}

std::string QuotedList(const std::vector<std::string>& items) {
  std::string out;
  for (const auto& i : items) out += (out.empty() ? "" : ", ") + Quoted(i);
  return "[" + out + "]";
}

}  // namespace

std::string CarryingConfigFile(const std::string& organization, const std::vector<std::string>& workspaces,
                               const std::vector<std::string>& dirs) {
  return base::Sprintf(
      "organization_name              = %s\nworkspaces                     = %s\n"
      "additional_directories_to_copy = %s\n",
      Quoted(organization), QuotedList(workspaces), QuotedList(dirs));
}

std::string CwdNamesWarning(const std::vector<helper::ModulePathRead>& names, const std::string& cwdName) {
  return base::Sprintf(
      "We have found the following names built from the name of the current working directory: the new root in %s "
      "is planned and applied there, where basename(path.cwd) gives %s instead of %s, so each name changes and what "
      "it names may be replaced:\n%s\nWrite the text %s in place of each to keep the names as they are.",
      kModularizedConfigDir, Quoted(kModularizedConfigDir), Quoted(cwdName), helper::ListReads(names), Quoted(cwdName));
}

std::string NewFolderFor(const std::string& cwd) {
  std::string name = "files";
  for (int n = 2; base::files::Exists(base::files::Join(cwd, name)); ++n) name = base::Sprintf("files_%d", n);
  return name;
}

std::vector<std::string> UncarriedReadsWarnings(const helper::UncarriedReads& r,
                                                const std::vector<std::string>& additional,
                                                const std::optional<ConfigOfTheRun>& run,
                                                const std::string& looseFolder) {
  std::vector<std::string> out;
  // Every folder the copy needs, in one list: the file (or line) is printed
  // once, in the last warning that needs it, so that the user who follows
  // the warnings in turn saves it after every change they ask for.
  std::vector<std::string> dirs = additional;
  dirs.insert(dirs.end(), r.folders.begin(), r.folders.end());
  if (!r.loose.empty()) dirs.push_back(looseFolder);
  const std::string carry =
      run ? base::Sprintf(
                "save these lines as %s and run zn-migrate modules create -config-file=%s:\n\n%s\nWith a "
                "configuration file the run writes no backend.zn: the cloud block stays in the new root's zarnith.zn, "
                "and the child module's copy keeps it live instead of commented out.",
                kCarryingConfigName, kCarryingConfigName, CarryingConfigFile(run->organization, run->workspaces, dirs))
          : base::Sprintf(
                "add %s to the configuration file given with -config-file:\n"
                "  additional_directories_to_copy = %s",
                r.loose.empty() ? "their folders" : (r.missing.empty() ? "the folder" : "the folders"),
                QuotedList(dirs));
  if (!r.byRoot.empty()) {
    // What a path.root reads is counted among the reads below as the
    // path.module it becomes, so one run of the fix carries it.
    const bool carried = std::any_of(r.byRoot.begin(), r.byRoot.end(), [&](const helper::ModulePathRead& root) {
      const auto at = [&](const helper::ModulePathRead& m) { return m.file == root.file && m.line == root.line; };
      return std::any_of(r.missing.begin(), r.missing.end(), at) || std::any_of(r.loose.begin(), r.loose.end(), at);
    });
    out.push_back(base::Sprintf(
        "We have found the following references to path.root in the root configuration, which becomes the child "
        "module %s/%s: there path.root names the new root %s instead, where no copy of what they read lies:\n%s\n"
        "Write path.module in place of path.root in each: it names the folder of the file that holds it, wherever "
        "that file is copied.%s",
        kModularizedConfigDir, kChildDir, kModularizedConfigDir, helper::ListReads(r.byRoot),
        carried ? " What they read is named below with the files to carry, and the fix there carries it." : ""));
  }
  if (!r.outside.empty()) {
    out.push_back(helper::OutsideReadsWarning(kModularizedConfigDir, r.outside));
  }
  if (!r.missing.empty()) {
    std::string fix;
    if (!r.loose.empty()) {
      fix = base::Sprintf("To copy them, %sfollow the next warning: the %s it prints carries their folders too.",
                          run ? "answer no below and " : "",
                          run ? "configuration file" : "additional_directories_to_copy line");
    } else {
      fix = std::string("To copy them, ") + (run ? "answer no below, " : "") + carry;
    }
    out.push_back(helper::MissingReadsWarning(kModularizedConfigDir, r.missing, fix));
  }
  if (!r.loose.empty()) {
    // No folder entry can name a file at the top: it has to move into a
    // folder of its own first, and every read of it with it.
    std::vector<std::string> moved;
    for (const auto& read : r.loose) {
      if (std::find(moved.begin(), moved.end(), read.path) == moved.end()) moved.push_back(read.path);
    }
    std::string moves, reads;
    for (const auto& m : moved) {
      moves += base::Sprintf("%s%s to %s/%s", moves.empty() ? "" : ", ", m, looseFolder, m);
      reads += base::Sprintf("%s\"${path.module}/%s\" becomes \"${path.module}/%s/%s\"", reads.empty() ? "" : ", ", m,
                             looseFolder, m);
    }
    const std::string steps = base::Sprintf(
        "make the folder %s, move each file into it (%s) and change each read named to the new place (%s)", looseFolder,
        moves, reads);
    const std::string fix =
        run ? "To copy them, answer no below, " + steps + ", " + carry : "To copy them, " + steps + ", and " + carry;
    out.push_back(base::Sprintf(
        "We have found the following files that the configuration reads through path.module directly in the "
        "current working directory, where only the .zn files are copied into %s:\n%s\n%s",
        kModularizedConfigDir, helper::ListReads(r.loose), fix));
  }
  return out;
}

base::Error CopiedReadsChecker::Work(createModContext& c) {
  std::vector<std::string> rootFiles = c.znFiles;
  rootFiles.insert(rootFiles.end(), c.znJsonFiles.begin(), c.znJsonFiles.end());
  std::vector<std::string> trees = c.moduleDirs;
  trees.insert(trees.end(), c.additionalDirsToCopy.begin(), c.additionalDirsToCopy.end());
  // A path.root is to be written as path.module (the warning says so):
  // what it then reads is carried by the same fix.
  const helper::UncarriedReads found = helper::FindUncarriedReads(c.cwd, rootFiles, trees, /*rootAsModule=*/true);
  // Without a configuration file the fix is a whole one, which names the
  // workspaces: the tool lists them now, as the next step will.
  std::optional<ConfigOfTheRun> run;
  if ((!found.missing.empty() || !found.loose.empty()) && c.configFile.empty() && s_.znOps) {
    auto [workspaces, err] = s_.znOps->GetWorkspaces(".");
    if (!err && !workspaces.empty()) run = ConfigOfTheRun{c.ulvCloudBlock->OrganizationAttribute, workspaces};
  }
  // First: the warnings below end with the fix to follow last.
  if (!found.cwdNames.empty()) c.Report().Warn(CwdNamesWarning(found.cwdNames, base::files::Base(c.cwd)));
  for (const auto& text : UncarriedReadsWarnings(found, c.additionalDirsToCopy, run, NewFolderFor(c.cwd))) {
    c.Report().Warn(text);
  }
  return {};
}

}  // namespace modcreate
