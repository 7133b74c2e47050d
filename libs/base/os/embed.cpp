/*
 * Serves lookups, listings and walks over a list of files held in memory. The list is sorted by
 * path once, in the constructor, and lookups rely on that order for binary search. Directories are
 * not stored: one exists when some path starts with its name and a slash. Public calls first
 * normalise their path, and walking is built on ReadDir, so it visits entries by name.
 */
#include "libs/base/os/embed.h"

#include <algorithm>
#include <cerrno>

namespace base::embed {

namespace {

// A clean relative path in the tree: "." for the root, no leading "./".
std::string Norm(std::string_view p) {
  // Leading slashes are dropped, so an absolute path is read from the tree's root and "/" becomes
  // ".".
  std::string c = files::Clean(p);
  while (c.starts_with("/")) c.erase(0, 1);
  return c.empty() ? "." : c;
}

}  // namespace

// The File entries are copied but their views are not, so the bytes and path text must outlive
// this object.
FS::FS(const File* files, size_t n) : files_(files, files + n) {
  std::sort(files_.begin(), files_.end(), [](const File& a, const File& b) { return a.path < b.path; });
}

Result<std::string_view> FS::ReadFile(std::string_view path) const {
  std::string p = Norm(path);
  auto it = std::lower_bound(files_.begin(), files_.end(), p,
                             [](const File& f, const std::string& k) { return f.path < k; });
  // lower_bound gives the first path not less than p, which may be a different file, hence the
  // equality check.
  if (it != files_.end() && it->path == p) return it->data;
  return files::MakePathError("open", std::string(path), IsDir(p) ? EISDIR : ENOENT);
}

bool FS::IsDir(std::string_view path) const {
  std::string p = Norm(path);
  if (p == ".") return true;
  // The slash keeps "su" from matching "sub/b". If any path has this prefix, the first one not
  // less than it does.
  std::string prefix = p + "/";
  auto it = std::lower_bound(files_.begin(), files_.end(), prefix,
                             [](const File& f, const std::string& k) { return f.path < k; });
  return it != files_.end() && it->path.starts_with(prefix);
}

bool FS::Exists(std::string_view path) const { return !ReadFile(path).err || IsDir(path); }

Result<std::vector<files::DirEntry>> FS::ReadDir(std::string_view dir) const {
  std::string p = Norm(dir);
  if (!IsDir(p)) {
    return files::MakePathError("open", std::string(dir), ReadFile(p).err ? ENOENT : ENOTDIR);
  }
  std::string prefix = p == "." ? "" : p + "/";
  std::vector<files::DirEntry> out;
  for (const File& f : files_) {
    if (!f.path.starts_with(prefix)) continue;
    std::string_view rest = f.path.substr(prefix.size());
    size_t slash = rest.find('/');
    files::DirEntry e;
    e.name = std::string(rest.substr(0, slash));
    e.is_dir = slash != std::string_view::npos;
    e.is_regular = !e.is_dir;
    // Paths below one subdirectory are neighbours in the sorted list, so comparing with the last
    // entry is enough to fold them into one.
    if (!out.empty() && out.back().name == e.name) continue;
    out.push_back(std::move(e));
  }
  // Path order is not name order: "sub.x" sorts before "sub/b" because '.' is less than '/', yet
  // the name "sub" comes before "sub.x".
  std::sort(out.begin(), out.end(),
            [](const files::DirEntry& a, const files::DirEntry& b) { return a.name < b.name; });
  out.erase(std::unique(out.begin(), out.end(),
                        [](const files::DirEntry& a, const files::DirEntry& b) { return a.name == b.name; }),
            out.end());
  return out;
}

std::vector<std::string> FS::Paths() const {
  std::vector<std::string> out;
  for (const File& f : files_) out.emplace_back(f.path);
  return out;
}

Error FS::Walk(const std::string& path, const files::DirEntry& d, const files::WalkFunc& fn) const {
  Error err = fn(path, &d, {});
  if (err || !d.is_dir) {
    // SkipDir for a directory ends here as success. For a file it is returned, and the parent's
    // loop then drops the remaining siblings.
    if (err == files::SkipDir && d.is_dir) err = {};
    return err;
  }
  auto [entries, rerr] = ReadDir(path);
  if (rerr) {
    // The function sees the directory a second time, now with the error, and may return none to
    // continue with whatever entries there are.
    err = fn(path, &d, rerr);
    if (err) return err == files::SkipDir ? Error() : err;
  }
  for (const auto& e : entries) {
    Error werr = Walk(files::Join(path, e.name), e, fn);
    if (werr) {
      if (werr == files::SkipDir) break;
      return werr;
    }
  }
  return {};
}

Error FS::WalkDir(std::string_view root, const files::WalkFunc& fn) const {
  std::string r = Norm(root);
  Error err;
  if (IsDir(r)) {
    files::DirEntry d;
    d.name = files::Base(r);
    d.is_dir = true;
    err = Walk(r, d, fn);
  } else if (!ReadFile(r).err) {
    files::DirEntry d;
    d.name = files::Base(r);
    d.is_regular = true;
    err = Walk(r, d, fn);
  } else {
    err = fn(r, nullptr, files::MakePathError("lstat", r, ENOENT));
  }
  // SkipAll passes up through each level as an ordinary error and becomes success only here.
  if (err == files::SkipDir || err == files::SkipAll) return {};
  return err;
}

}  // namespace base::embed
