/*
 * Keeps a command's listed outputs as folders and files, and answers from them both the writers,
 * who ask for a path, and the sweep, which asks whether a name is an output. The two sides have to
 * agree on backup names: what Backup builds, Matches must accept. File paths are cleaned when
 * stored and again when looked up, while folder names are stored as given. A process-wide atomic
 * pointer admits one live table at a time, and a writer's lookup that finds nothing ends in
 * base::Stop.
 */
#include "commands/common/outputs.h"

#include <algorithm>
#include <atomic>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/os/files.h"

namespace cmdcommon {

namespace {

// An empty string does not count as digits, which is what rejects "configs-" and "stack.ozm.bak."
// as backups.
bool AllDigits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The table that lives, if one does.
std::atomic<const Outputs*> live{nullptr};

}  // namespace

Output OutputFolder(std::string name, Backups backups) { return {Output::Kind::kFolder, std::move(name), backups}; }

Output OutputFile(std::string path, Backups backups) { return {Output::Kind::kFile, std::move(path), backups}; }

Outputs::Outputs(const std::vector<Output>& outputs) {
  const Outputs* none = nullptr;
  // Checks and claims the slot in one atomic step, so of two tables made at the same moment only
  // one can succeed.
  if (!live.compare_exchange_strong(none, this)) {
    base::Stop(
        "a second table of outputs: a writer takes its entries from its command's table, the one whose leftovers "
        "the sweep removes");
  }
  for (const auto& o : outputs) {
    if (o.kind == Output::Kind::kFolder) {
      folders_.push_back({o.path, o.backups});
    } else {
      files_.push_back({base::files::Clean(o.path), o.backups});
    }
  }
}

// Frees the slot for a later table. Copying is deleted, so no copy can clear it early.
Outputs::~Outputs() { live.store(nullptr); }

bool Outputs::Matches(const Entry& e, std::string_view path) {
  if (path == e.path) return true;
  if (!path.starts_with(e.path)) return false;
  const std::string_view rest = path.substr(e.path.size());
  switch (e.backups) {
    case Backups::kNone:
      return false;
    case Backups::kNumbered:
      return rest.size() > 1 && rest[0] == '-' && AllDigits(rest.substr(1));
    case Backups::kBak:
      if (!rest.starts_with(".bak")) return false;
      // The prefix test guarantees four characters and size 4 returns first, so rest[4] exists
      // when it is read. For "stack.ozm.bak.3" the rest is ".bak.3": a dot at index 4, then
      // digits.
      return rest.size() == 4 || (rest[4] == '.' && AllDigits(rest.substr(5)));
  }
  return false;
}

sys::OutputPath Outputs::Folder(std::string_view name) const {
  for (const auto& e : folders_) {
    if (e.path == name) return {e.path, false};
  }
  base::Stop(base::Sprintf("the output folder %s is not in its command's table of outputs", name));
}

sys::OutputPath Outputs::File(std::string_view path) const {
  const std::string clean = base::files::Clean(path);
  for (const auto& e : files_) {
    if (e.path == clean) return {e.path, false};
  }
  base::Stop(base::Sprintf("the file %s is not in its command's table of outputs", clean));
}

// Numbered names count from one, so n = 0 gives "configs-1"; for the other kind n = 0 gives
// "stack.ozm.bak" and n = 2 gives "stack.ozm.bak.2".
sys::OutputPath Outputs::Backup(std::string_view name, int n) const {
  const std::string clean = base::files::Clean(name);
  for (const auto* list : {&folders_, &files_}) {
    for (const auto& e : *list) {
      if (e.path != clean) continue;
      switch (e.backups) {
        case Backups::kNone:
          // Leaves only the switch; unless a later entry matches, the search ends in the stop
          // below.
          break;
        case Backups::kNumbered:
          return {base::Sprintf("%s-%d", e.path, n + 1), false};
        case Backups::kBak:
          return {n == 0 ? e.path + ".bak" : base::Sprintf("%s.bak.%d", e.path, n), false};
      }
    }
  }
  base::Stop(base::Sprintf("the output %s keeps no backups in its command's table of outputs", clean));
}

bool Outputs::IsFolder(std::string_view name) const {
  return std::any_of(folders_.begin(), folders_.end(), [&](const Entry& e) { return Matches(e, name); });
}

std::vector<std::string> Outputs::FileDirs() const {
  std::vector<std::string> dirs;
  for (const auto& e : files_) {
    std::string d = base::files::Dir(e.path);
    // Several files may share a directory; it is kept once, at its first place in the list.
    if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(std::move(d));
  }
  return dirs;
}

bool Outputs::IsFile(std::string_view dir, std::string_view name) const {
  const std::string path = base::files::Join(dir, name);
  return std::any_of(files_.begin(), files_.end(), [&](const Entry& e) { return Matches(e, path); });
}

}  // namespace cmdcommon
