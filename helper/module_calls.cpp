#include "helper/module_calls.h"

#include <deque>
#include <set>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace helper {

namespace files = base::files;

namespace {

// A file the inspector named, as the user knows it: relative to `wd`.
std::string Shown(const std::string& wd, const std::string& file) {
  if (!files::IsAbs(file)) return file;
  auto [rel, err] = files::Rel(wd, file);
  return err ? file : rel;
}

}  // namespace

const base::Error ErrCallLeavesWorkingDir = base::Error::New("module call leaves the working directory");

bool IsLocalModuleSource(const std::string& source) {
  return source.starts_with("./") || source.starts_with("../") || source.starts_with("/");
}

base::Result<std::vector<std::string>> FollowLocalModuleCalls(const ModuleInspector& inspect, const std::string& wd,
                                                              const std::vector<std::string>& dirs) {
  struct Pending {
    std::string dir;
    std::string calledFrom;  // the file of the call that reached it; empty for a start
  };
  std::set<std::string> seen{"."};
  std::deque<Pending> queue;
  for (const auto& d : dirs) {
    const std::string clean = files::Clean(d);
    if (seen.insert(clean).second) queue.push_back({clean, ""});
  }
  std::vector<std::string> found;
  // Every call that leaves, from every module reached: a user who moves
  // the modules they name is not sent back for the next one run by run.
  std::vector<std::string> leaving;
  // The first module that cannot be read; the others are still followed,
  // as the calls that leave are named first: a module moved into the
  // working directory may be the one that is missing.
  base::Error unreadable;
  while (!queue.empty()) {
    const Pending at = queue.front();
    queue.pop_front();
    auto [mod, err] = inspect(files::Join(wd, at.dir));
    if (err || !mod) {
      if (unreadable) continue;
      const base::Error cause = err ? err : base::Error::New("no module found");
      unreadable = at.calledFrom.empty() ? base::Errorf("error inspecting the module in %s: %w", at.dir, cause)
                                         : base::Errorf("error inspecting the module in %s, called from %s: %w", at.dir,
                                                        at.calledFrom, cause);
      continue;
    }
    for (const auto& [name, call] : mod->ModuleCalls) {
      if (!IsLocalModuleSource(call.Source)) continue;
      const std::string file = Shown(wd, call.Pos.Filename);
      const std::string target = files::Clean(files::Join(at.dir, call.Source));
      if (files::IsAbs(call.Source) || files::LeavesDir(target)) {
        leaving.push_back(base::Sprintf("the module call %q in %s, line %d, has the source %q", name, file,
                                        call.Pos.Line, call.Source));
        continue;
      }
      if (!seen.insert(target).second) continue;
      found.push_back(target);
      queue.push_back({target, file});
    }
  }
  if (leaving.size() == 1) {
    return {
        {},
        base::Error::Wrap(leaving[0] + ", which leads outside the current working directory", ErrCallLeavesWorkingDir)};
  }
  if (!leaving.empty()) {
    std::string list;
    for (const auto& l : leaving) list += "\n  \u2022 " + l;
    return {{},
            base::Error::Wrap(
                base::Sprintf("%d module calls lead outside the current working directory:%s", leaving.size(), list),
                ErrCallLeavesWorkingDir)};
  }
  if (unreadable) return unreadable;
  return found;
}

}  // namespace helper
