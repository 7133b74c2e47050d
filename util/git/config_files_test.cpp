#include "util/git/config_files.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

#include "libs/base/os/files.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

namespace fs = std::filesystem;

TEST(ConfigIncludesTest, TheFilesIncludesName) {
  using V = std::vector<std::string>;
  struct Case {
    const char* content;
    V want;
  } cases[] = {
      {"[include]\n\tpath = a.inc\n", {"a.inc"}},
      {"[include] path = a.inc", {"a.inc"}},
      {"[INCLUDE]\nPATH=x\n", {"x"}},
      {"[includeIf \"gitdir:~/src/\"]\n  path = \"~/src.inc\" ; why\n", {"~/src.inc"}},
      {"[includeIf \"onbranch:ma\\\"in\"]\npath = b\n[include]\npath = c\n", {"b", "c"}},
      {"[include \"sub\"]\npath = x\n", {}},  // no include with a subsection
      {"[includeIf]\npath = x\n", {}},        // nor a condition without one
      {"[core]\npath = x\n[user]\nname = include\n", {}},
      {"[include]\npath\n", {}},  // no value
      {"[include]\npath = one # c\npath = two\n", {"one", "two"}},
      {"[include]\npath = \"a b\"\n", {"a b"}},
      {"[include]\npath =   x   y  \n", {"x   y"}},
      {"[include]\npath = a\\\nb\n", {"ab"}},
      {"[include]\npath = a\\tb\n", {"a\tb"}},
      {"[include]\r\npath = crlf\r\n", {"crlf"}},
      {"\xEF\xBB\xBF[include]\npath = bom\n", {"bom"}},
      {"# [include]\n; path = no\n[include]\npath = yes\n", {"yes"}},
      {"[include]\npath = a\n= bad\npath = b\n", {"a"}},  // git stops at a line it refuses
      {"[include]\npath = \"open\n[include]\npath = b\n", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(ConfigIncludes(c.content), c.want) << c.content;
}

TEST(ConfigIncludesTest, WhereAnIncludeLeads) {
  const char* home_env = std::getenv("HOME");
  ASSERT_NE(home_env, nullptr);
  const std::string home = home_env;
  EXPECT_EQ(ResolveInclude("~/x.inc", "/etc/gitconfig"), home + "/x.inc");
  EXPECT_EQ(ResolveInclude("~", "/etc/gitconfig"), base::files::Clean(home));
  EXPECT_EQ(ResolveInclude("/abs/x", "/h/.gitconfig"), "/abs/x");
  EXPECT_EQ(ResolveInclude("rel/x", "/h/.gitconfig"), "/h/rel/x");
  EXPECT_EQ(ResolveInclude("../y", "/h/g/config"), "/h/y");
  EXPECT_EQ(ResolveInclude("~nosuchuser-zn/x", "/h/.gitconfig"), "");
}

// The kinds of file that could hold a reader up: only those are refused.
TEST(RefuseEndlessTest, OnlyWhatCouldWaitOrNeverEnd) {
  const fs::path dir = fs::temp_directory_path() / ("zn-endless-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "regular") << "x";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  std::strncpy(addr.sun_path, sock_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (auto [name, target] :
       {std::pair{"to-fifo", "fifo"}, std::pair{"to-regular", "regular"}, std::pair{"to-null", "/dev/null"},
        std::pair{"to-zero", "/dev/zero"}, std::pair{"nowhere", "missing"}, std::pair{"to-folder", "folder"}}) {
    fs::create_symlink(target, dir / name);
  }
  struct Case {
    std::string path;
    bool refused;               // as git reads its configuration
    bool refused_in_work_tree;  // as git and the library read a rule file of the work tree
  } cases[] = {
      {(dir / "regular").string(), false, false},
      {(dir / "folder").string(), false, false},
      {(dir / "missing").string(), false, false},
      {(dir / "fifo").string(), true, true},
      {sock_path, true, true},
      {(dir / "to-fifo").string(), true, true},
      {(dir / "to-regular").string(), false, false},
      {"/dev/null", false, false},
      {(dir / "to-null").string(), false, false},
      {"/dev/zero", true, true},
      {(dir / "to-zero").string(), true, false},
      {(dir / "nowhere").string(), false, false},
      {(dir / "to-folder").string(), false, false},
  };
  for (const auto& c : cases) {
    base::Error err = RefuseEndless(c.path, "shown");
    EXPECT_EQ(static_cast<bool>(err), c.refused) << c.path;
    if (err) {
      EXPECT_EQ(err.Message(), "shown is not a regular file");
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular));
    }
    EXPECT_EQ(static_cast<bool>(RefuseEndless(c.path, "shown", LinkReading::kDevicesEmpty)), c.refused_in_work_tree)
        << c.path;
  }
  ::close(sock);
  fs::remove_all(dir);
}

// Sets an environment variable for one scope.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    ::setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Each case lays a FIFO where a configuration file, or the file an include
// names, would be, and says what is refused; a run from a folder below the
// work tree's root finds the repository's files too.
TEST(CheckConfigFilesTest, AFifoAnywhereGitReadsItsConfiguration) {
  testing::TempRepo repo;
  const std::string work = repo.work();
  const std::string git_dir = work + "/.git";
  const std::string home = std::getenv("HOME");
  const std::string elsewhere = fs::path(work).parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(work + "/a/b");
  std::string original;
  {
    std::ifstream in(git_dir + "/config");
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  struct Case {
    const char* name;
    std::string config_tail;  // added to .git/config
    std::string fifo;         // made for the case
    std::string env;          // "NAME=value" for the case, or ""
    std::string refused;      // the file named, "" when nothing is refused
  } cases[] = {
      {"the repository's worktree settings", "", git_dir + "/config.worktree", "", ".git/config.worktree"},
      {"an include beside the configuration", "[include]\n\tpath = extra.inc\n", git_dir + "/extra.inc", "",
       ".git/extra.inc"},
      {"a conditional include in the home", "[includeIf \"gitdir:/nowhere/\"]\n\tpath = ~/cond.inc\n",
       home + "/cond.inc", "", home + "/cond.inc"},
      {"an include two steps down", "[include]\n\tpath = " + elsewhere + "/first.inc\n", elsewhere + "/second.inc", "",
       elsewhere + "/second.inc"},
      {"an include of a missing file", "[include]\n\tpath = missing.inc\n", "", "", ""},
      {"an include of the null device", "[include]\n\tpath = /dev/null\n", "", "", ""},
      {"an include of itself", "[include]\n\tpath = config\n", "", "", ""},
      {"the user's configuration folder", "", elsewhere + "/xdg/git/config", "XDG_CONFIG_HOME=" + elsewhere + "/xdg",
       elsewhere + "/xdg/git/config"},
      {"the global file the environment names", "", elsewhere + "/global", "GIT_CONFIG_GLOBAL=" + elsewhere + "/global",
       elsewhere + "/global"},
      {"the system file the environment names", "", elsewhere + "/system", "GIT_CONFIG_SYSTEM=" + elsewhere + "/system",
       ""},  // GIT_CONFIG_NOSYSTEM is set
      {"a FIFO git reads no configuration from", "", work + "/a/config", "", ""},
  };
  std::ofstream(elsewhere + "/first.inc") << "[include]\n\tpath = second.inc\n";
  for (const auto& c : cases) {
    std::ofstream(git_dir + "/config") << original << c.config_tail;
    if (!c.fifo.empty()) {
      fs::create_directories(fs::path(c.fifo).parent_path());
      ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    }
    std::optional<ScopedEnv> env;
    if (!c.env.empty()) {
      const size_t eq = c.env.find('=');
      env.emplace(c.env.substr(0, eq).c_str(), c.env.substr(eq + 1));
    }
    base::Error err = CheckConfigFiles(work + "/a/b");
    if (c.refused.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.refused + " is not a regular file") << c.name;
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    }
    env.reset();
    if (!c.fifo.empty()) fs::remove(c.fifo);
  }
  std::ofstream(git_dir + "/config") << original;
}

TEST(CheckConfigFilesTest, OutsideARepositoryTheUsersOwnStillCount) {
  const fs::path dir = fs::temp_directory_path() / ("zn-norepo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "global").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    ScopedEnv global("GIT_CONFIG_GLOBAL", fifo);
    EXPECT_EQ(CheckConfigFiles(dir.string()).Message(), fifo + " is not a regular file");
  }
  EXPECT_FALSE(CheckConfigFiles(dir.string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace git
