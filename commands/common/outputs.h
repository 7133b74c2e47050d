// What a command writes in the working directory, listed once: the output
// folders it writes whole (made under a staging name beside each and put in
// place once complete) and the files it writes whole (under a staging name
// beside each, renamed over it). The writers take the paths they write from
// the table and the leftover sweep (RemoveLeftoverStaging) the names whose
// staging leftovers it removes, so that no output is written whose leftover
// a killed run would leave unswept. The writes of sys::FileUtil take a
// sys::OutputPath, which only the table makes from a name: a writer that
// skips the table does not compile. The table is listed whole when it is
// made and one lives in a process at a time (a command's, for the whole
// run), so that a writer cannot hand itself entries from a table of its
// own that the sweep never reads.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "system/file_util.h"

namespace cmdcommon {

// The backups an output keeps beside itself; they are outputs too.
enum class Backups {
  kNone,
  // "name-1", "name-2", ...
  kNumbered,
  // "name.bak", then "name.bak.1", "name.bak.2", ...
  kBak,
};

// One output of a table.
struct Output {
  enum class Kind { kFolder, kFile };
  Kind kind;
  std::string path;
  Backups backups;
};
// An output folder of the working directory (a plain name).
Output OutputFolder(std::string name, Backups backups = Backups::kNone);
// A file written whole, by its path from the working directory.
Output OutputFile(std::string path, Backups backups = Backups::kNone);

class Outputs {
 public:
  // The table of `outputs`, none added later. Making a table while another
  // lives is a programming error: a command's table lives for the whole run,
  // and a second one would be a writer's own, unseen by the sweep.
  explicit Outputs(const std::vector<Output>& outputs);
  ~Outputs();
  Outputs(const Outputs&) = delete;
  Outputs& operator=(const Outputs&) = delete;

  // For a writer: `name` as given, when it is a listed folder; `path`, when
  // it is a listed file. Writing an output the table does not list is a
  // programming error: its leftover would stay.
  sys::OutputPath Folder(std::string_view name) const;
  sys::OutputPath File(std::string_view path) const;
  // The backup number `n` (0 for the first) of the listed output `name`.
  sys::OutputPath Backup(std::string_view name, int n) const;

  // For the sweep: whether `name` in the working directory is a listed
  // folder or one of its backups.
  bool IsFolder(std::string_view name) const;
  // The directories that hold listed files (and their backups), in order.
  std::vector<std::string> FileDirs() const;
  // Whether `name` in the directory `dir` is a listed file or a backup of one.
  bool IsFile(std::string_view dir, std::string_view name) const;

 private:
  struct Entry {
    std::string path;
    Backups backups;
  };
  static bool Matches(const Entry& e, std::string_view path);
  std::vector<Entry> folders_;
  std::vector<Entry> files_;
};

}  // namespace cmdcommon
