// What the checks of git's files need of a repository's index: the paths it
// records and which of them are submodules. The index of a large
// repository is tens of megabytes; the library's loading of it (every
// entry, its checksum) costs more than git's own status does, so the index
// is read here for paths and modes alone, once for each state of the file,
// and the one reading is shared by every check of a run.
//
// The file comes from the repository, which anyone may have made: it is
// checked as git's careful reading (git fsck's) checks it, and in that
// order, before anything it claims is believed: its size, signature and
// version, its trailing checksum, then what it says of its entries and
// extensions, each bounded by the bytes the file has. What git refuses is
// refused, never read as an empty index.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace git {

// Matches every refusal of an index file (with base::Is); the refusal's
// own message says what is wrong in git's words ("index file corrupt",
// "bad signature 0x...", "bad index file sha1 signature" ...).
extern const base::Error ErrIndexRefused;

class IndexView {
 public:
  struct Entry {
    uint32_t name_at = 0;  // into names_
    uint32_t name_size = 0;
    uint32_t mode = 0;
    uint32_t stage = 0;
  };

  // The view of the index held in `data`: versions 2 to 4, objects named
  // by SHA-1 or SHA-256 (the checksum tells which), a split index with its
  // shared part `sharedindex.<name>` in `folder` (the repository's git
  // folder), the folders of a sparse index as entries of their own. What
  // git would refuse: ErrIndexRefused.
  static base::Result<IndexView> Parse(std::string_view data, const std::string& folder);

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
  friend base::Result<std::shared_ptr<const IndexView>> ReadIndexView(const std::string&, const std::string&);

  // Parse, the shared part looked for in each of `folders` in turn.
  static base::Result<IndexView> ParseIn(std::string_view data, const std::vector<std::string>& folders);

  std::string names_;
  std::vector<Entry> entries_;
  std::shared_ptr<Folded> folded_;
};

// The view of the index file `path` of the repository whose git folder is
// `git_dir` (where git looks for a split index's shared part first; next to
// the index file after that, as git does for GIT_INDEX_FILE), read once for
// each state of the file (its device, inode, size and change times): every
// later call for the same file unchanged gets the same view or the same
// refusal, a file written anew is read again. A missing file: an empty
// view. One that is no regular file, cannot be read, or that git would
// refuse: ErrIndexRefused, the message naming the file.
base::Result<std::shared_ptr<const IndexView>> ReadIndexView(const std::string& path, const std::string& git_dir);

// How many times this process has read an index file (for tests).
size_t IndexFileReads();

}  // namespace git
