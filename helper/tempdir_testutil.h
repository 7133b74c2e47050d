// A temporary directory for the helper tests, removed with everything in it.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace helper::testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "helper-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }
  // Writes a file, with its parents; a name ending in "/" makes a directory.
  void Write(const std::string& rel, const std::string& data = "") const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    if (rel.ends_with("/")) {
      std::filesystem::create_directories(p);
      return;
    }
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << data;
  }

 private:
  std::string path_;
};

}  // namespace helper::testing
