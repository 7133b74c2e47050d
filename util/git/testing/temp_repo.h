// Test support: a temporary repository on branch "main" with one pushed
// commit and a local bare remote "origin", made with the git program. The
// first one of a process gives the process a home directory of its own
// with a known identity, so no user setting leaks into a test.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/os/process.h"
#include "libs/base/os/testing/scoped_cwd.h"
#include "libs/base/sync/context.h"

namespace git::testing {

inline constexpr const char* kUserName = "Zed Tester";
inline constexpr const char* kUserEmail = "zed@example.test";

class TempRepo {
 public:
  TempRepo() {
    static const Home home;
    (void)home;
    std::string tmpl = (std::filesystem::temp_directory_path() / "zn-repo-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    root_ = tmpl;
    remote_ = root_ + "/remote.git";
    work_ = root_ + "/work";
    Git(root_, {"init", "-q", "--bare", "-b", "main", remote_});
    Git(root_, {"init", "-q", "-b", "main", work_});
    Write("README.md", "hello\n");
    Git({"add", "README.md"});
    Git({"commit", "-q", "-m", "first"});
    Git({"remote", "add", "origin", remote_});
    Git({"push", "-q", "origin", "main"});
  }
  ~TempRepo() {
    entered_.reset();
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempRepo(const TempRepo&) = delete;
  TempRepo& operator=(const TempRepo&) = delete;

  const std::string& work() const { return work_; }
  const std::string& remote() const { return remote_; }

  // Makes the work tree the process's working directory until the end.
  void Enter() {
    if (!entered_) {
      entered_.emplace(work_);
    } else if (chdir(work_.c_str()) != 0) {
      std::abort();
    }
  }

  void Write(const std::string& rel, const std::string& text) const {
    auto p = std::filesystem::path(work_) / rel;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p) << text;
  }

  // Runs git in the work tree; aborts the test program on failure unless
  // `may_fail`. Gives standard output.
  std::string Git(const std::vector<std::string>& args, bool may_fail = false) const {
    return Git(work_, args, may_fail);
  }
  static std::string Git(const std::string& dir, const std::vector<std::string>& args, bool may_fail = false) {
    base::Command cmd;
    cmd.path = "git";
    cmd.args = args;
    cmd.dir = dir;
    cmd.stdout_to = base::Output::Capture();
    cmd.stderr_to = base::Output::Capture();
    auto r = base::RunCommand(base::Background(), cmd);
    if (r.err && !may_fail) {
      std::fprintf(stderr, "git %s: %s\n%s", cmd.String().c_str(), r.err.Message().c_str(), r.stderr_text.c_str());
      std::abort();
    }
    return r.stdout_text;
  }

 private:
  // Removed when the process ends.
  struct Home {
    std::string dir = MakeHome();
    ~Home() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static std::string MakeHome() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zn-home-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::ofstream(tmpl + "/.gitconfig") << "[user]\n\tname = " << kUserName << "\n\temail = " << kUserEmail
                                        << "\n[init]\n\tdefaultBranch = main\n";
    setenv("HOME", tmpl.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    unsetenv("GIT_DIR");
    unsetenv("GIT_WORK_TREE");
    setenv("GIT_CONFIG_NOSYSTEM", "1", 1);
    return tmpl;
  }

  std::string root_, remote_, work_;
  std::optional<base::ScopedWorkingDir> entered_;
};

}  // namespace git::testing
