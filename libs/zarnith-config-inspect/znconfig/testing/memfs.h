// An in-memory FS for the inspector's tests: files by path, listed in path
// order; a path ending in "/" stands for a subdirectory.
#pragma once

#include <map>
#include <set>
#include <string>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"

namespace znconfig::testing {

class MemFS : public FS {
 public:
  explicit MemFS(std::map<std::string, std::string> files, std::set<std::string> unreadable = {})
      : files_(std::move(files)), unreadable_(std::move(unreadable)) {}

  // Fails for every name; contents are reached through ReadFile alone.
  base::Result<std::unique_ptr<File>> Open(const std::string& name) override {
    return base::Errorf("open %s: not supported", name);
  }
  base::Result<std::vector<base::files::DirEntry>> ReadDir(const std::string& dir) override {
    std::string want = base::files::Clean(dir);
    std::vector<base::files::DirEntry> out;
    for (const auto& [path, content] : files_) {
      // Read from the raw path, since Clean drops the trailing slash that marks a subdirectory.
      bool is_dir = path.ends_with("/");
      std::string p = base::files::Clean(path);
      // Keeps direct children only: for mod, the path mod/sub/ has the parent mod and is listed,
      // while mod/sub/a has the parent mod/sub and is not.
      if (base::files::Dir(p) != want) continue;
      out.push_back({base::files::Base(p), is_dir, false, !is_dir});
    }
    // Directories exist only through their entries, so one without any is reported as absent, even
    // if it was itself given as a path.
    if (out.empty()) return base::files::MakePathError("open", dir, ENOENT);
    return out;
  }
  base::Result<std::string> ReadFile(const std::string& name) override {
    // Tested before the lookup, so a path can be unreadable without being in files_. Names are
    // matched as given, not cleaned first.
    if (unreadable_.count(name)) return base::files::MakePathError("read", name, EACCES);
    auto it = files_.find(name);
    if (it == files_.end()) return base::files::MakePathError("open", name, ENOENT);
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
  std::set<std::string> unreadable_;
};

}  // namespace znconfig::testing
