// Test support: a fresh directory under the system's temporary folder for one
// test, removed with everything in it when the test is done.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace base {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zn-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    // Canonical, so that paths the code under test resolves compare equal.
    path_ = std::filesystem::canonical(tmpl).string();
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

  // Writes a file, with its parents, and gives its path; a name ending in
  // "/" makes a directory instead.
  std::string Write(const std::string& rel, const std::string& data = "") const {
    std::filesystem::path p = std::filesystem::path(path_) / rel;
    if (rel.ends_with("/")) {
      std::filesystem::create_directories(p);
    } else {
      std::filesystem::create_directories(p.parent_path());
      std::ofstream(p) << data;
    }
    return *this / rel;
  }

 private:
  std::string path_;
};

}  // namespace base
