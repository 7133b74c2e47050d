// Test support: makes a directory the process's working directory for one
// scope of a test and goes back to the one before when the scope ends. The
// working directory is the whole process's: a test that enters one runs
// alone in it, as gtest runs its tests.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace base {

class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::string& dir) : old_(std::filesystem::current_path().string()) {
    if (::chdir(dir.c_str()) != 0) std::abort();
  }
  ~ScopedWorkingDir() {
    if (::chdir(old_.c_str()) != 0) std::abort();
  }
  ScopedWorkingDir(const ScopedWorkingDir&) = delete;
  ScopedWorkingDir& operator=(const ScopedWorkingDir&) = delete;

 private:
  std::string old_;
};

}  // namespace base
