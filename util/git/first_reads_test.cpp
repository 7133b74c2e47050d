/*
 * Checks what the lookup and refusal functions answer against files laid out on disk and, in
 * several places, against git itself. The smaller tests feed text or one path to the include
 * parser, the path resolver and RefuseEndless. The larger ones build a repository, put a FIFO
 * where a file would be, run CheckFirstReads and compare the file it names. Because a FIFO without
 * a writer blocks whoever opens it, a check that opened one would hang the test instead of failing
 * it. Two tests also run git on the same layout, once with a FIFO and once with random
 * configuration files, so the expected answers follow the installed git.
 */
#include "util/git/first_reads.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <thread>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/sync/context.h"
#include "util/git/testing/differential.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

namespace fs = std::filesystem;

// The parser gets its content from memory, so no file needs to exist. An empty result stands for
// two things: nothing in the content counts as an include, or reading stopped before the first one
// that does, as with the unclosed quote in "\"open", which also hides the well-formed include
// after it.
TEST(ConfigIncludesTest, TheFilesIncludesName) {
  using V = std::vector<std::string>;
  struct Case {
    const char* content;
    // Values are expected unexpanded and in content order: "~/src.inc" keeps its tilde, since
    // ResolveInclude does the expanding. Quotes, escapes and comments are already taken away, so
    // "a\\tb" arrives with a real tab and "one # c" as "one", while "x   y" keeps its inner spaces
    // and loses those at the end.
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
      // A lone carriage return is white space to git: inside a value, in a
      // header before its subsection, at a line's start.
      {"[include]\npath = a\rb\r\n", {"a b"}},
      {"[include]\npath = \"a\rb\"\n", {"a\rb"}},
      {"[include]\npath = \r trail \r\r\n", {"trail"}},
      {"[include\r\"sub\"]\npath = no\n[includeIf\r\"c\"]\npath = yes\n", {"yes"}},
      {"\r[include]\n\rpath = cr\n", {"cr"}},
      {"[include\r]\npath = a\n", {}},
      // Not white space to git, which stops there.
      {"\v[include]\npath = a\n", {}},
      {"[include]\npath ; no value\npath = b\n", {}},
      {"[include]\npath = a\n path\npath = b\n", {"a"}},  // an include with no value
      {"[includeIf \"c\"]\npath\npath = b\n", {"b"}},     // unless its condition may not hold
  };
  // The content is printed with a failure because the cases have no names.
  for (const auto& c : cases) EXPECT_EQ(ConfigIncludes(c.content), c.want) << c.content;
}

TEST(ConfigIncludesTest, WhereAnIncludeLeads) {
  const char* home_env = std::getenv("HOME");
  // Building a std::string from a null pointer is undefined, so the test has to stop here when
  // HOME is not set.
  ASSERT_NE(home_env, nullptr);
  const std::string home = home_env;
  // The including file plays no part once the value starts at a home folder: "/etc" does not show
  // in the result.
  EXPECT_EQ(ResolveInclude("~/x.inc", "/etc/gitconfig"), home + "/x.inc");
  EXPECT_EQ(ResolveInclude("~", "/etc/gitconfig"), home);
  EXPECT_EQ(ResolveInclude("/abs/x", "/h/.gitconfig"), "/abs/x");
  // The folder is the including file's path up to its last slash: "/h/.gitconfig" gives "/h", and
  // "rel/x" is put after it.
  EXPECT_EQ(ResolveInclude("rel/x", "/h/.gitconfig"), "/h/rel/x");
  // Never cleaned as text: after a link, ".." is where the link leads.
  EXPECT_EQ(ResolveInclude("../y", "/h/g/config"), "/h/g/../y");
  // If /h/link led to /other/deep, opening this path would reach /other/y, while the shortened
  // "/h/y" would be a different file. The check would then look at one file and git would open
  // another.
  EXPECT_EQ(ResolveInclude("link/../y", "/h/config"), "/h/link/../y");
  EXPECT_EQ(ResolveInclude("~/a/../b", "/h/config"), home + "/a/../b");
  // An including file named without a slash has no folder to put in front, so the value stays as
  // it is.
  EXPECT_EQ(ResolveInclude("x", "config"), "x");
  // The result is empty because no account has this name; on a machine that had one, the test
  // would fail.
  EXPECT_EQ(ResolveInclude("~nosuchuser-zn/x", "/h/.gitconfig"), "");
  // Git's installation folder, not a folder named "%(prefix)".
  const std::string installed = ResolveInclude("%(prefix)/etc/x", "/h/.gitconfig");
  // Where git is installed differs between machines, so only the shape is checked: an absolute
  // path, the rest of the value at its end and no marker left inside.
  EXPECT_TRUE(installed.starts_with('/') && installed.ends_with("/etc/x") &&
              installed.find("%(prefix)") == std::string::npos)
      << installed;
  // What follows "%(prefix)/" is itself absolute here, and then stands alone instead of being put
  // under the installation folder.
  EXPECT_EQ(ResolveInclude("%(prefix)//abs/x", "/h/.gitconfig"), "/abs/x");
}

// The kinds of file that could hold a reader up: only those are refused.
TEST(RefuseEndlessTest, OnlyWhatCouldWaitOrNeverEnd) {
  // The process id keeps test runs that go on at the same time out of each other's folder. Making
  // "folder" below it makes the folder itself too.
  const fs::path dir = fs::temp_directory_path() / ("zn-endless-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "regular") << "x";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  // The structure starts zeroed and at most its size minus one byte is copied, so the path always
  // ends in a zero byte.
  std::strncpy(addr.sun_path, sock_path.c_str(), sizeof(addr.sun_path) - 1);
  // Binding is what makes the socket's file appear. It does not go away when the descriptor is
  // closed; the remove_all at the end takes it.
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (auto [name, target] :
       {std::pair{"to-fifo", "fifo"}, std::pair{"to-regular", "regular"}, std::pair{"to-null", "/dev/null"},
        std::pair{"to-zero", "/dev/zero"}, std::pair{"nowhere", "missing"}, std::pair{"to-folder", "folder"}}) {
    // Relative targets are taken from the link's own folder, so "to-fifo" leads to the FIFO beside
    // it. "missing" is never made, which leaves "nowhere" dangling.
    fs::create_symlink(target, dir / name);
  }
  struct Case {
    std::string path;
    bool refused;               // as git reads its configuration
    // The two expectations part in one case, the link to /dev/zero: refused when links are
    // followed, passed when a device behind a link reads as empty. The device named directly is
    // refused both ways, and so are the FIFO, the socket and the link to the FIFO.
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
      // The message has to carry the name given as `shown`, not the path looked at; callers rely
      // on that to name a file their own way.
      EXPECT_EQ(err.Message(), "shown is not a regular file");
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular));
    }
    EXPECT_EQ(static_cast<bool>(RefuseEndless(c.path, "shown", LinkReading::kDevicesEmpty)), c.refused_in_work_tree)
        << c.path;
  }
  ::close(sock);
  fs::remove_all(dir);
}

// Each case lays a FIFO where a configuration file, or the file an include
// names, would be, and says what is refused; a run from a folder below the
// work tree's root finds the repository's files too.
TEST(CheckFirstReadsTest, AFifoAnywhereGitReadsItsConfiguration) {
  testing::TempRepo repo;
  const std::string work = repo.work();
  const std::string git_dir = work + "/.git";
  const std::string home = std::getenv("HOME");
  const std::string elsewhere = fs::path(work).parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(work + "/a/b");
  // Kept so that each case starts from the repository's own settings plus its own tail; otherwise
  // the includes of earlier cases would pile up.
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
    // A file reached through the repository is named from the work tree's root, as
    // ".git/extra.inc", though the check runs two folders further down. One outside is named in
    // full. An empty name with a FIFO laid means that git does not read that file, so the check
    // must let it pass.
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
      {"an include past a link and back", "[include]\n\tpath = lnk/../back.inc\n", elsewhere + "/back.inc", "",
       ".git/lnk/../back.inc"},
      {"an include from git's installation folder", "[include]\n\tpath = %(prefix)/" + elsewhere + "/prefix.inc\n",
       elsewhere + "/prefix.inc", "", elsewhere + "/prefix.inc"},
      {"an include with a carriage return after its value", "[include]\n\tpath = cr.inc\r\t\n", git_dir + "/cr.inc", "",
       ".git/cr.inc"},
  };
  // The middle step of the include two steps down. Its relative "second.inc" is taken from this
  // file's folder, not from .git, so the FIFO has to lie in `elsewhere`.
  std::ofstream(elsewhere + "/first.inc") << "[include]\n\tpath = second.inc\n";
  fs::create_directories(elsewhere + "/deep");
  // Makes .git/lnk lead to elsewhere/deep, so that ".git/lnk/../back.inc" opens
  // elsewhere/back.inc, where the FIFO is. A path cleaned as text would become .git/back.inc,
  // which does not exist, and nothing would be refused.
  fs::create_directory_symlink(elsewhere + "/deep", git_dir + "/lnk");
  for (const auto& c : cases) {
    // Opening the stream this way empties the file first, so the tail of the case before is gone.
    // The temporary stream closes at the end of the statement, before the check reads the file.
    std::ofstream(git_dir + "/config") << original << c.config_tail;
    if (!c.fifo.empty()) {
      fs::create_directories(fs::path(c.fifo).parent_path());
      ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    }
    // Held in an optional so that the setting can be undone by hand before the FIFO it names is
    // removed, and stays unmade for cases without one.
    std::optional<base::ScopedEnv> env;
    if (!c.env.empty()) {
      const size_t eq = c.env.find('=');
      env.emplace(c.env.substr(0, eq).c_str(), c.env.substr(eq + 1).c_str());
    }
    // Returning at all is part of what is tested, as nothing ever writes to the FIFO.
    base::Error err = CheckFirstReads(work + "/a/b");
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

// The work trees whose ".git" is a file, each under a name longer than a
// string's own small buffer: git writes the folders it names in full.
class LayoutsTest : public ::testing::Test {
 protected:
  // Builds three layouts beside the plain one: a linked work tree, a clone whose git folder lies
  // elsewhere, and a submodule. The linked work tree is made first, on a branch that starts before
  // the submodule is committed, so the submodule is not part of it.
  void SetUp() override {
    root_ = fs::path(repo_.work()).parent_path().string();
    linked_ = root_ + "/linked-work-tree-of-the-repository";
    repo_.Git({"worktree", "add", "-q", "-b", "side", linked_});
    apart_ = root_ + "/work-tree-kept-apart-from-its-git-folder";
    apart_git_ = root_ + "/git-folder-kept-apart-from-its-work-tree";
    testing::TempRepo::Git(root_, {"clone", "-q", "--separate-git-dir", apart_git_, repo_.remote(), apart_});
    // Git refuses by default to clone a submodule from a local path; the setting allows it for
    // this one command.
    repo_.Git(
        {"-c", "protocol.file.allow=always", "submodule", "add", "-q", repo_.remote(), "module-of-the-repository"});
    repo_.Git({"commit", "-q", "-m", "a submodule"});
    sub_ = repo_.work() + "/module-of-the-repository";
  }

  // Both sides of a comparison go through this, because the temporary folder may itself be reached
  // by a link. The weak form resolves as much of the path as exists and does not fail on the rest.
  static std::string Real(const std::string& path) { return fs::weakly_canonical(path).string(); }

  testing::TempRepo repo_;
  std::string root_, linked_, apart_, apart_git_, sub_;
};

TEST_F(LayoutsTest, TheRepositoryIsFoundAsGitFindsIt) {
  const std::string git = repo_.work() + "/.git";
  struct Case {
    std::string dir, work_root, git_dir, common_dir;
  } cases[] = {
      {repo_.work() + "/module-of-the-repository", sub_, git + "/modules/module-of-the-repository",
       git + "/modules/module-of-the-repository"},
      {linked_, linked_, git + "/worktrees/" + fs::path(linked_).filename().string(), git},
      {apart_, apart_, apart_git_, apart_git_},
      {repo_.work(), repo_.work(), git, git},
  };
  // Each search starts at the top of its own layout. The submodule is the telling case: it lies
  // inside another work tree, and the search must stop at its own \".git\" file instead of going
  // on to the outer repository.
  for (const auto& c : cases) {
    const std::optional<RepositoryDirs> got = FindRepository(c.dir);
    ASSERT_TRUE(got) << c.dir;
    EXPECT_EQ(Real(got->work_root), Real(c.work_root)) << c.dir;
    EXPECT_EQ(Real(got->git_dir), Real(c.git_dir)) << c.dir;
    EXPECT_EQ(Real(got->common_dir), Real(c.common_dir)) << c.dir;
    // As git itself has it.
    const std::string top = testing::TempRepo::Git(c.dir, {"rev-parse", "--show-toplevel"});
    EXPECT_EQ(Real(std::string(base::TrimSpace(top))), Real(got->work_root)) << c.dir;
  }
}

// Each file git reads at once, in each layout, laid as a FIFO in turn: the
// check names it as git would meet it.
TEST_F(LayoutsTest, AFifoAnywhereGitReadsAtOnce) {
  const std::string git = repo_.work() + "/.git";
  // Git names a linked work tree's folder under "worktrees" after the last part of its path, hence
  // the file name here.
  const std::string linked_git = git + "/worktrees/" + fs::path(linked_).filename().string();
  const std::string module_git = git + "/modules/module-of-the-repository";
  const std::string other = root_ + "/other-objects";
  fs::create_directories(other + "/info");
  const std::string big = root_ + "/big.gitconfig";
  {
    // Each comment line has 2 + 1022 + 1 = 1025 bytes, and 17 * 1024 of them come to 17,843,200,
    // above the limit of 16 MiB (16,777,216). The include comes after them, so what it names is
    // out of reach and the refusal has to name the big file itself.
    std::ofstream out(big);
    out << "[core]\n";
    const std::string comment = "# " + std::string(1022, 'x') + "\n";
    for (int i = 0; i < 17 * 1024; ++i) out << comment;
    out << "[include]\n\tpath = " << root_ << "/after-big.inc\n";
  }
  const std::string alternates = git + "/objects/info/alternates";
  struct Case {
    const char* name;
    std::string dir;    // where the command runs
    std::string fifo;   // made for the case, in place of what is there
    // Several settings are parted by ";", so no value may hold one.
    std::string env;    // "NAME=value" for the case, or ""
    // Files of a linked work tree's git folder and of a folder kept apart are expected in full,
    // since they lie outside the work tree the command runs in. A submodule's, which lie under the
    // outer \".git\", are named from the outer root.
    std::string shown;  // the file named, "" when nothing is refused
    bool too_large = false;
  } cases[] = {
      {"HEAD", repo_.work(), git + "/HEAD", "", ".git/HEAD"},
      {"the reference HEAD names", repo_.work(), git + "/refs/heads/main", "", ".git/refs/heads/main"},
      {"the index", repo_.work(), git + "/index", "", ".git/index"},
      {"the index the environment names", repo_.work(), root_ + "/other.index",
       "GIT_INDEX_FILE=" + root_ + "/other.index", root_ + "/other.index"},
      {"packed references", repo_.work(), git + "/packed-refs", "", ".git/packed-refs"},
      {"the alternates", repo_.work(), alternates, "", ".git/objects/info/alternates"},
      {"an alternate's alternates", repo_.work(), other + "/info/alternates", "", other + "/info/alternates"},
      {"grafts", repo_.work(), git + "/info/grafts", "", ".git/info/grafts"},
      {"shallow", repo_.work(), git + "/shallow", "", ".git/shallow"},
      {"the submodules' list", repo_.work(), repo_.work() + "/.gitmodules", "", ".gitmodules"},
      {"a submodule's configuration", repo_.work(), module_git + "/config", "",
       ".git/modules/module-of-the-repository/config"},
      {"a submodule's index", repo_.work(), module_git + "/index", "", ".git/modules/module-of-the-repository/index"},
      {"a linked work tree's HEAD", linked_, linked_git + "/HEAD", "", linked_git + "/HEAD"},
      {"a linked work tree's index", linked_, linked_git + "/index", "", linked_git + "/index"},
      {"a linked work tree's common folder", linked_, linked_git + "/commondir", "", linked_git + "/commondir"},
      {"a linked work tree's own settings", linked_, linked_git + "/config.worktree", "",
       linked_git + "/config.worktree"},
      {"the shared configuration of a linked work tree", linked_, git + "/config", "", git + "/config"},
      {"the shared references of a linked work tree", linked_, git + "/packed-refs", "", git + "/packed-refs"},
      {"the HEAD of a folder kept apart", apart_, apart_git_ + "/HEAD", "", apart_git_ + "/HEAD"},
      {"an include of the command line's count", repo_.work(), root_ + "/count.inc",
       "GIT_CONFIG_COUNT=1;GIT_CONFIG_KEY_0=include.path;GIT_CONFIG_VALUE_0=" + root_ + "/count.inc",
       root_ + "/count.inc"},
      {"a conditional include of the command line's count", repo_.work(), root_ + "/count.inc",
       "GIT_CONFIG_COUNT=2;GIT_CONFIG_KEY_0=user.name;GIT_CONFIG_VALUE_0=x;"
       "GIT_CONFIG_KEY_1=includeIf.onbranch:main.PATH;GIT_CONFIG_VALUE_1=" +
           root_ + "/count.inc",
       root_ + "/count.inc"},
      {"an include of the command line's parameters", repo_.work(), root_ + "/params it's.inc",
       "GIT_CONFIG_PARAMETERS='user.name=x' 'include.path=" + root_ + "/params it'\\''s.inc'",
       root_ + "/params it's.inc"},
      {"an include in the newer form of the parameters", repo_.work(), root_ + "/params.inc",
       "GIT_CONFIG_PARAMETERS='core.bare'= 'Include.Path'='" + root_ + "/params.inc'", root_ + "/params.inc"},
      {"a relative include of the command line, which git refuses", repo_.work(), repo_.work() + "/rel.inc",
       "GIT_CONFIG_COUNT=1;GIT_CONFIG_KEY_0=include.path;GIT_CONFIG_VALUE_0=rel.inc", ""},
      {"an include after a file too large to look into", repo_.work(), root_ + "/after-big.inc",
       "GIT_CONFIG_GLOBAL=" + big, big, true},
  };
  for (const auto& c : cases) {
    // mkfifo fails where a file already exists, so the real one is moved aside. Its new name is in
    // the same folder, which keeps the rename within one file system.
    const std::string saved = c.fifo + ".saved-by-test";
    const bool existed = fs::exists(c.fifo);
    if (existed) fs::rename(c.fifo, saved);
    fs::create_directories(fs::path(c.fifo).parent_path());
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    // Written for this case alone, to lead from the repository's store to the second one. The line
    // starting with "#" must be passed over and not taken for a store.
    if (c.fifo == other + "/info/alternates") std::ofstream(alternates) << "# another store\n" << other << "\n";
    std::vector<std::unique_ptr<base::ScopedEnv>> env;
    for (const auto setting : base::Split(c.env, ';')) {
      if (setting.empty()) continue;
      // Only the first "=" parts name and value. In "GIT_CONFIG_PARAMETERS='user.name=x' ..." the
      // later ones belong to the value.
      const size_t eq = setting.find('=');
      env.push_back(std::make_unique<base::ScopedEnv>(std::string(setting.substr(0, eq)).c_str(),
                                                      std::string(setting.substr(eq + 1)).c_str()));
    }
    base::Error err = CheckFirstReads(c.dir);
    if (c.shown.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      // The two reasons have their own wording but wrap the same error, so a caller that tests for
      // ErrNotRegular catches both; RefusedFileOf is what tells them apart.
      EXPECT_EQ(err.Message(), c.shown + (c.too_large ? " is larger than 16 MiB: the program does not look into a "
                                                        "configuration file that large, which git still reads"
                                                      : " is not a regular file"))
          << c.name;
      // The remedy is chosen by the file it names.
      const auto file = RefusedFileOf(err);
      ASSERT_TRUE(file) << c.name;
      EXPECT_EQ(file->shown, c.shown) << c.name;
      EXPECT_EQ(file->why == RefusedFile::Why::kTooLarge, c.too_large) << c.name;
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    }
    // The environment, the alternates file and the moved file all go back before the next case,
    // which expects the layout as SetUp left it. A leftover alternates file would still lead later
    // checks into the second store.
    env.clear();
    if (c.fifo == other + "/info/alternates") fs::remove(alternates);
    fs::remove(c.fifo);
    if (existed) fs::rename(saved, c.fifo);
  }
  // Each layout as it is passes.
  for (const auto& dir : {repo_.work(), linked_, apart_, sub_}) EXPECT_FALSE(CheckFirstReads(dir)) << dir;
}

// Whether `git status` in `dir` opens the FIFO `fifo`: a writer that opens
// it without waiting gets in only while a reader has it open, and then lets
// that reader go on with an empty file. Looked at until git ends.
bool GitOpens(const std::string& dir, const std::string& fifo) {
  // Written by the thread that runs git and read by the polling loop, hence atomic.
  std::atomic<bool> ended{false};
  // Git runs in a thread of its own because it may block on the FIFO until the loop below opens
  // the other end.
  std::thread run([&] {
    (void)testing::TempRepo::Git(dir, {"--no-optional-locks", "status", "--porcelain"}, true);
    ended = true;
  });
  bool opened = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ended && std::chrono::steady_clock::now() < deadline) {
    // With O_NONBLOCK, opening a FIFO for writing fails at once when no reader has it open, so a
    // descriptor proves that git is there. Without the flag this call would itself wait for a
    // reader that may never come.
    const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      opened = true;
      ::close(fd);
    }
    // The loop goes on after a first success, because git may open the same file again and would
    // then wait for another writer.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // The thread uses `ended` and the arguments by reference, so it must have finished before this
  // function returns.
  run.join();
  return opened;
}

// How far git reads, beside the check: the object stores' indexes, a split
// index, the files a reference chain leads through, the stores the
// alternates lead to. Each case a FIFO in a repository of its own; the
// check refuses exactly what git opens.
TEST(CheckFirstReadsTest, ReadsAsFarAsGitDoes) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> setup;  // git commands; "@STORES" lays seven stores, "@CHAIN n" a chain
    // The "@" form is for names that hold a hash and are not known beforehand. Its folder part is
    // taken literally and only the last part is a regular expression.
    std::string fifo;                             // from the work tree; "@name-pattern" for the one file matching
    // Expected of the check and of git alike. The cases come in pairs around a limit where there
    // is one: the last file still read, and the first that no longer is.
    bool read;
  } cases[] = {
      {"the commit graph", {{"commit-graph", "write", "--reachable"}}, ".git/objects/info/commit-graph", true},
      {"a commit graph chain",
       {{"commit-graph", "write", "--reachable", "--split"}},
       ".git/objects/info/commit-graphs/commit-graph-chain",
       true},
      {"a graph the chain names",
       {{"commit-graph", "write", "--reachable", "--split"}},
       "@.git/objects/info/commit-graphs/graph-.*\\.graph",
       true},
      {"the index of several packs",
       {{"repack", "-q", "-a", "-d"}, {"multi-pack-index", "write"}},
       ".git/objects/pack/multi-pack-index",
       true},
      {"a pack's index", {{"repack", "-q", "-a", "-d"}}, "@.git/objects/pack/pack-.*\\.idx", true},
      {"a split index's shared part", {{"update-index", "--split-index"}}, "@.git/sharedindex\\..*", true},
      {"the fifth file of a reference chain", {{"@CHAIN", "3"}}, ".git/refs/heads/chain-3", true},
      {"a sixth file", {{"@CHAIN", "4"}}, ".git/refs/heads/chain-4", false},
      {"the alternates of the sixth store below", {{"@STORES"}}, "../store-6/info/alternates", true},
      {"the alternates of the seventh", {{"@STORES"}}, "../store-7/info/alternates", false},
      {"the commit graph of the sixth store below", {{"@STORES"}}, "../store-6/info/commit-graph", true},
      {"the commit graph of the seventh", {{"@STORES"}}, "../store-7/info/commit-graph", false},
  };
  for (const auto& c : cases) {
    testing::TempRepo repo;
    const std::string root = fs::path(repo.work()).parent_path().string();
    for (const auto& args : c.setup) {
      if (args[0] == "@STORES") {
        // The repository's own store leads to store-1, and each store n to store n + 1. Store-7
        // names a store-8 that is never made. The limit falls between store-6, whose files are
        // read, and store-7, whose files are not.
        std::ofstream(repo.work() + "/.git/objects/info/alternates") << root << "/store-1\n";
        for (int n = 1; n <= 7; ++n) {
          fs::create_directories(root + "/store-" + std::to_string(n) + "/info");
          std::ofstream(root + "/store-" + std::to_string(n) + "/info/alternates")
              << root << "/store-" << n + 1 << "\n";
        }
      } else if (args[0] == "@CHAIN") {
        // HEAD names main, main the first of the chain, each the next; the
        // last holds the commit.
        const int last = std::stoi(args[1]);
        // Has to run before main is overwritten, while HEAD still leads to a commit. With 3, the
        // files are HEAD, main, chain-1, chain-2 and chain-3: five, the last of them read. With 4,
        // chain-4 is the sixth.
        repo.Git({"update-ref", "refs/heads/chain-" + args[1], "HEAD"});
        for (int n = 0; n < last; ++n) {
          const std::string name = n == 0 ? "main" : "chain-" + std::to_string(n);
          std::ofstream(repo.work() + "/.git/refs/heads/" + name) << "ref: refs/heads/chain-" << n + 1 << "\n";
        }
      } else {
        repo.Git(args);
      }
    }
    std::string fifo = repo.work() + "/" + c.fifo;
    if (c.fifo.starts_with('@')) {
      const fs::path pattern = c.fifo.substr(1);
      const std::regex name(pattern.filename().string());
      fifo.clear();
      for (const auto& e : fs::directory_iterator(repo.work() + "/" + pattern.parent_path().string())) {
        if (std::regex_match(e.path().filename().string(), name)) fifo = e.path().string();
      }
      // A setup command that did not write the expected file is caught here; the case would
      // otherwise test nothing.
      ASSERT_FALSE(fifo.empty()) << c.name;
    }
    // Removing a missing file is no error, which the commit graphs of the stores rely on: they
    // were never written.
    fs::remove(fifo);
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << c.name;
    // The check goes first and leaves the FIFO as it is, so git then meets the same layout. Both
    // answers are held against the same `read`: a check that refused too much fails as surely as
    // one that refused too little.
    base::Error err = CheckFirstReads(repo.work());
    EXPECT_EQ(base::Is(err, base::files::ErrNotRegular), c.read) << c.name << ": " << err.Message();
    EXPECT_EQ(GitOpens(repo.work(), fifo), c.read) << c.name << ": git itself";
    for (int n = 1; n <= 7; ++n) fs::remove_all(root + "/store-" + std::to_string(n));
  }
}

// Without a repository the user's configuration must still be looked at, and its file is named in
// full as there is no work tree to name it from. The second check runs with the FIFO still in
// place and passes, so it was the environment that led to it.
TEST(CheckFirstReadsTest, OutsideARepositoryTheUsersOwnStillCount) {
  const fs::path dir = fs::temp_directory_path() / ("zn-norepo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "global").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    base::ScopedEnv global("GIT_CONFIG_GLOBAL", fifo.c_str());
    EXPECT_EQ(CheckFirstReads(dir.string()).Message(), fifo + " is not a regular file");
  }
  EXPECT_FALSE(CheckFirstReads(dir.string()));
  fs::remove_all(dir);
}

// Random configuration files whose includes lead to a fixed set of files
// (through links, "..", "~", "%(prefix)", white space, quotes, escapes),
// beside the files `git config --includes` reads from them. Conditions are
// all true here: the check follows every conditional include, whatever its
// condition, which finds more files than git reads, never fewer.
class IncludeDifferential {
 public:
  // Both links lead to real/deep, so "link/../x" is real/x and "t/up/../leaf" is real/leaf. Files
  // named x and leaf also exist where the shortened text would lead, so a resolver that cleaned
  // its paths would show up as a wrong file and not just as a missing one. The folder "t " with a
  // space at its end catches white space that is wrongly trimmed or kept.
  IncludeDifferential(unsigned seed, std::string dir) : rng_(seed), dir_(std::move(dir)) {
    for (const char* folder : {"t/sub", "real/deep", "t "}) fs::create_directories(dir_ + "/" + folder);
    fs::create_directory_symlink(dir_ + "/real/deep", dir_ + "/link");
    fs::create_directory_symlink("../real/deep", dir_ + "/t/up");
    // Each file git reads shows in its listing by the setting it holds.
    const std::pair<const char*, const char*> files[] = {
        {"t/a", "../leaf"},  {"t/b", ""},        {"t/sub/c", "../up/../leaf"},
        {"x", ""},           {"real/x", "leaf"}, {"leaf", ""},
        {"real/leaf", ""},   {"t/leaf", ""},     {"t /a", ""},
        {"real/deep/y", ""}, {"y", ""}};
    for (const auto& [name, include] : files) {
      std::ofstream out(dir_ + "/" + name);
      out << "[m]\n\tv = 1\n";
      // A second step for some files: t/a leads to leaf, real/x to real/leaf, and t/sub/c through
      // the link t/up to real/leaf. The relative path is taken from the included file's folder,
      // not from that of the top file.
      if (*include != '\0') out << "[include]\n\tpath = " << include << "\n";
    }
  }

  // Gives the number of files compared, the differences in `diffs`.
  int Run(int cases, std::vector<std::string>& diffs) {
    for (int i = 0; i < cases; ++i) {
      const std::string top = dir_ + "/top";
      const std::string text = RandomConfig();
      // Binary, so that the carriage returns and line ends reach both readers exactly as they were
      // generated.
      std::ofstream(top, std::ios::binary | std::ios::trunc) << text;
      // Sets of resolved paths, so neither the order nor a file included twice or under two
      // spellings makes a difference.
      const std::set<std::string> ours = OursRead(top), theirs = GitRead();
      if (ours != theirs) {
        std::string d = "\"" + testing::Visible(text) + "\": git reads";
        for (const auto& f : theirs) d += " " + f;
        d += "; ours";
        for (const auto& f : ours) d += " " + f;
        diffs.push_back(d);
      }
    }
    return cases;
  }

 private:
  template <size_t N>
  const char* Pick(const char* const (&from)[N]) {
    // Both bounds of the distribution are included, hence N - 1.
    return from[std::uniform_int_distribution<size_t>(0, N - 1)(rng_)];
  }
  bool Chance(int percent) { return std::uniform_int_distribution<int>(0, 99)(rng_) < percent; }

  std::string RandomValue() {
    static constexpr const char* kTargets[] = {"t/a",          "t/b",       "t/sub/c", "x",     "link/../x",
                                               "t/up/../leaf", "t/up/../x", "leaf",    "t\r/a", "t /a",
                                               "link/y",       "t/../y",    "t//b",    "./x",   "missing"};
    std::string v = Pick(kTargets);
    // Two of the six outcomes leave the target as it is, relative to the folder of the top file.
    switch (std::uniform_int_distribution<int>(0, 5)(rng_)) {
      case 0:
        v = dir_ + "/" + v;
        break;
      case 1:
        // The ".." steps climb from the home folder to the root, where any further ones stay, and
        // dir_ then leads down again. This holds as long as the home folder is no deeper than the
        // number of steps.
        v = "~/../../../../../.." + dir_ + "/" + v;
        break;
      case 2:
        v = "%(prefix)/../../../../../.." + dir_ + "/" + v;
        break;
      case 3:
        // Gives "%(prefix)//..." with an absolute path behind it, the form in which the
        // installation folder is left out.
        v = "%(prefix)/" + dir_ + "/" + v;
        break;
      default:
        break;
    }
    // The order matters: quotes go on first, so the carriage returns, blanks and comments added
    // next lie outside them, where git trims or drops them.
    if (Chance(15)) v = "\"" + v + "\"";
    if (Chance(10)) v += "\r";
    if (Chance(10)) v = "\r" + v;
    if (Chance(10)) v += " \r ";
    if (Chance(10)) v += Chance(50) ? " ; c" : "# c";
    if (Chance(5)) v.insert(v.size() / 2, "\\\n");
    // An escape git does not know, at which it stops reading. It is kept rare because little of
    // the file is left to compare after it.
    if (Chance(4)) v.insert(v.size() / 2, "\\x");
    if (Chance(4)) v.insert(v.size() / 2, "\\\"");
    return v;
  }

  std::string RandomConfig() {
    static constexpr const char* kHeaders[] = {"[include]",
                                               "[Include]",
                                               "[INCLUDE]",
                                               "[include \"x\"]",
                                               "[include.x]",
                                               "[includeIf \"gitdir:**\"]",
                                               "[includeif \"gitdir:**\"]",
                                               "[includeIf\r\"gitdir:**\"]",
                                               "[include\r]",
                                               "[core]",
                                               "[ include]",
                                               "[include ]",
                                               "[]",
                                               "\v[include]"};
    static constexpr const char* kIndents[] = {"", "\t", " ", "\r", "\t\r", "\v"};
    static constexpr const char* kKeys[] = {"path", "PATH", "Path", "path2", "paths"};
    static constexpr const char* kSeps[] = {" = ", "=", "\t=\t", " =", "\r=", " ; c", "", " = "};
    static constexpr const char* kOthers[] = {"# [include]", "; path = x", "", "\r", " \t", "[include]"};
    std::string text;
    bool conditional = false;
    const int lines = std::uniform_int_distribution<int>(2, 7)(rng_);
    for (int i = 0; i < lines; ++i) {
      // Of ten kinds, two give a header, one a comment, blank or plain include line, and seven a
      // key, so most headers have some keys below them.
      const int kind = std::uniform_int_distribution<int>(0, 9)(rng_);
      if (kind < 2) {
        const std::string header = Pick(kHeaders);
        // Lower-cased because git takes section names in any case, and cut off after the name so
        // that the form with a carriage return counts too.
        conditional = base::ToLowerASCII(header).starts_with("[includeif");
        text += header;
      } else if (kind < 3) {
        text += Pick(kOthers);
      } else {
        text += Pick(kIndents);
        const std::string key = Pick(kKeys);
        text += key;
        std::string sep = Pick(kSeps);
        // A conditional include with no value stops git only when its
        // condition holds; the check, which takes every condition as
        // holding, reads on, so it is not compared.
        if (conditional && base::ToLowerASCII(key) == "path" && sep.find('=') == std::string::npos) sep = " = ";
        text += sep;
        // A separator without "=" makes a key with no value, and text after it would change what
        // the line is.
        if (sep.find('=') != std::string::npos) text += RandomValue();
      }
      text += Chance(20) ? "\r\n" : "\n";
    }
    return text;
  }

  static std::string Real(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::canonical(path, ec);
    // A path that cannot be resolved is given back as it is, so a missing file does not throw.
    return ec ? path : p.string();
  }

  // The files read as the check follows them, the top one left out.
  std::set<std::string> OursRead(const std::string& top) const {
    std::set<std::string> out;
    Follow(top, 0, out);
    return out;
  }
  void Follow(const std::string& file, int depth, std::set<std::string>& out) const {
    // The top file has depth 0, so a file at depth 10 is still counted but its own includes are
    // not read. The bound also ends includes that go round in a circle.
    if (depth >= 10) return;
    std::ifstream in(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), {});
    for (const auto& include : ConfigIncludes(text)) {
      const std::string path = ResolveInclude(include, file);
      struct stat st {};
      // Passed over are an include that could not be expanded, a missing file and anything but a
      // regular file. stat follows links, so a link to a regular file counts.
      if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      out.insert(Real(path));
      Follow(path, depth + 1, out);
    }
  }

  std::set<std::string> GitRead() const {
    base::Command cmd;
    cmd.path = "git";
    // With --file, git follows includes only when asked to. The -z output alternates an origin and
    // a setting, each ended by a zero byte, so names and values with odd characters need no
    // unquoting.
    cmd.args = {"config", "--file", dir_ + "/top", "--includes", "--list", "--show-origin", "-z"};
    cmd.dir = dir_;
    cmd.stdout_to = base::Output::Capture();
    cmd.stderr_to = base::Output::Capture();
    // The exit status is not looked at: a random file may well make git stop with an error, and
    // what it listed until then is what counts.
    auto r = base::RunCommand(base::Background(), cmd);
    std::set<std::string> out;
    std::string_view rest = r.stdout_text;
    for (bool origin = true; !rest.empty(); origin = !origin) {
      const size_t nul = rest.find('\0');
      const std::string_view item = rest.substr(0, nul);
      // Without a further zero byte the whole rest is taken, so the loop ends on cut-off output
      // too.
      rest.remove_prefix(nul == std::string_view::npos ? rest.size() : nul + 1);
      if (!origin || !item.starts_with("file:")) continue;
      const std::string path = Real(std::string(item.substr(5)));
      // The top file is left out, as OursRead leaves it out. The comparison works only because
      // dir_ is already free of links; the test below resolves it before passing it in.
      if (path != dir_ + "/top") out.insert(path);
    }
    return out;
  }

  // Each draw moves the generator on, so a seed gives the same files again only while the order of
  // the draws stays the same.
  std::mt19937 rng_;
  std::string dir_;
};

TEST(ConfigIncludesTest, AgreesWithGitOnRandomFiles) {
  testing::TempRepo repo;
  for (const unsigned seed : testing::DiffSeeds()) {
    // Lies inside a work tree so that the "gitdir:**" conditions have a git folder to match, and
    // carries the seed so that each round has fresh files.
    const std::string dir = fs::canonical(repo.work()).string() + "/inc" + std::to_string(seed);
    fs::create_directories(dir);
    std::vector<std::string> diffs;
    const int compared = IncludeDifferential(seed, dir).Run(600, diffs);
    EXPECT_TRUE(diffs.empty()) << diffs.size() << " of " << compared << " files differ with seed " << seed;
    // At most 30 differences are printed; the line above gives the full number.
    for (size_t i = 0; i < diffs.size() && i < 30; ++i) ADD_FAILURE() << diffs[i];
  }
}

}  // namespace
}  // namespace git
