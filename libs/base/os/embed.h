// File trees compiled into the program. The CMake function zn_embed_tree
// (cmake/zn.cmake) turns a source folder into a generated source file that
// defines `const base::embed::FS& zn_embed_<name>()`; declare it with
// ZN_EMBEDDED_TREE(name) where it is used.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/os/files.h"

namespace base::embed {

// One file: its slash-separated path relative to the tree's root, and its
// bytes.
struct File {
  std::string_view path;
  std::string_view data;
};

// A read-only tree of files. Directories are those that hold files (an
// empty folder is not kept). Paths are relative to the root, which is ".".
class FS {
 public:
  FS() = default;
  FS(const File* files, size_t n);

  // The bytes of a file; an error matching files::ErrNotExist when there
  // is no such file ("open a/b: file does not exist").
  Result<std::string_view> ReadFile(std::string_view path) const;
  // The entries of a directory, sorted by name.
  Result<std::vector<files::DirEntry>> ReadDir(std::string_view dir) const;
  // As files::WalkDir, over the tree; paths are joined from `root`.
  Error WalkDir(std::string_view root, const files::WalkFunc& fn) const;
  bool IsDir(std::string_view path) const;
  bool Exists(std::string_view path) const;
  // Every file path, sorted.
  std::vector<std::string> Paths() const;

 private:
  Error Walk(const std::string& path, const files::DirEntry& d, const files::WalkFunc& fn) const;
  std::vector<File> files_;  // sorted by path
};

}  // namespace base::embed

// Declares the accessor of the tree that zn_embed_tree(<target> name ...)
// compiled in.
#define ZN_EMBEDDED_TREE(name) const ::base::embed::FS& zn_embed_##name()
