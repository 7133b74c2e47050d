// What the checks of git's files need of a repository's index: the paths it
// records and which of them are submodules. The index of a large
// repository is tens of megabytes; the library's loading of it (every
// entry, its checksum) costs more than git's own status does, so the index
// is read here for paths and modes alone, once for each state of the file,
// and the one reading is shared by every check of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace git {

class IndexView {
 public:
  struct Entry {
    uint32_t name_at = 0;  // into names_
    uint32_t name_size = 0;
    uint32_t mode = 0;
    uint32_t stage = 0;
  };

  // The view of the index held in `data`, a file of that folder (where a
  // split index's shared part lies). Empty for what is no index git could
  // read.
  static IndexView Parse(std::string_view data, const std::string& folder);

  size_t size() const { return entries_.size(); }
  std::string_view Path(size_t i) const { return {names_.data() + entries_[i].name_at, entries_[i].name_size}; }
  uint32_t Mode(size_t i) const { return entries_[i].mode; }
  uint32_t Stage(size_t i) const { return entries_[i].stage; }

  // The paths of the submodules the index records (its gitlinks of the
  // merged stage), in path order.
  std::vector<std::string> Gitlinks() const;
  // Whether the index holds an entry, of any stage, whose path starts with
  // `prefix` (a folder's, "a/b/"); with `fold`, ASCII letters of either
  // case match (core.ignoreCase). One search: the entries are in path
  // order, and in folded order once a folded search asks for it.
  bool HoldsBelow(std::string_view prefix, bool fold = false) const;

 private:
  struct Folded;

  std::string names_;
  std::vector<Entry> entries_;
  std::shared_ptr<Folded> folded_;
};

// The view of the index file `path`, read once for each state of the file
// (its device, inode, size and change times): every later call for the
// same file unchanged gets the same view, a file written anew is read
// again. A missing file, one that is no regular file, or one that is no
// index: an empty view.
std::shared_ptr<const IndexView> ReadIndexView(const std::string& path);

// How many times this process has read an index file (for tests).
size_t IndexFileReads();

}  // namespace git
