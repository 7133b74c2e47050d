// Staging: the temporaries that whole writes make beside their targets
// (base::files::WriteFile with Write::kWhole, WriteDirsWhole, LinkWhole),
// named ".name.tmp-XXXXXX" (six of a-z0-9) after the file or folder they
// stand in for. While one is written it stands on one process-wide list,
// which the program's stop empties (RemoveAll) before the process ends, so
// an interrupt never leaves one behind; one that a process killed outright
// (SIGKILL) left, the next run of the same command removes (RemoveLeftovers).
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace base::staging {

// Makes a new entry in the open directory `dfd` under a staging name of
// `name` (".name.<what>-XXXXXX") with `make`, which answers 0 or the error
// number (EEXIST: another name is tried); gives its name. A failure names
// `shown` with the operation `op` ("open P: ...").
Result<std::string> MakeBeside(int dfd, const std::string& name, const char* what, const std::string& shown,
                               const char* op, const std::function<int(int dfd, const char* tmp)>& make);

// Whether `entry` is a staging name (".name.tmp-XXXXXX"); `name` then.
bool Parse(std::string_view entry, std::string_view* name);

// A temporary's place on the list.
using Id = uint64_t;

// The list of temporaries, locked: temporaries are listed and taken off only
// through it, so that the stop's removal never interleaves with a step
// that makes, places or removes them.
class Listing {
 public:
  // Lists the temporary `tmp` of the directory `dfd`, which the caller keeps
  // open until it takes it off; `shown` names it in failures.
  Id Add(int dfd, std::string tmp, std::string shown);
  // Takes the temporary off the list (it was placed or removed).
  void Drop(Id id);

 private:
  friend Listing ToMake();
  friend Listing ToRemove();
  explicit Listing(std::unique_lock<std::mutex> lock) : lock_(std::move(lock)) {}
  std::unique_lock<std::mutex> lock_;
};

// The list for a step that makes or places temporaries. Once the stop has
// begun the caller parks instead (base::stopping), so that what the stop
// removed stays removed.
Listing ToMake();
// The list for a step that removes the temporaries it made, also once the
// stop has begun.
Listing ToRemove();

// For the program's stop, once it has begun: removes every listed temporary
// (a folder with all below it; following no link) and empties the list.
void RemoveAll();

// What RemoveLeftovers looks for: staging folders or staging files.
enum class Leftover { kFolder, kFile };
// Removes from the directory `dir` the staging folders (or, with
// Leftover::kFile, the staging files) that a whole write of an output there
// left behind when its process was killed: the entries ".name.tmp-XXXXXX"
// whose `name` `is_output` accepts, when they are directories (regular
// files) of the user's own, looked at without following links (a link or
// another's entry of that name is left alone); `dir` is reached as
// base::files::OpenNoFollow reaches a file. Gives the names removed, in
// name order; the first failure, after the rest was tried.
Result<std::vector<std::string>> RemoveLeftovers(std::string_view dir,
                                                 const std::function<bool(std::string_view name)>& is_output,
                                                 Leftover kind = Leftover::kFolder);

}  // namespace base::staging
