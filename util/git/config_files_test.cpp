/*
 * Checks how git configuration is searched for files that could hold a reader up, from single
 * strings to whole repositories. The first tests feed text to ConfigIncludes and ResolveInclude;
 * the next lays out real FIFOs, sockets and links for RefuseEndless. The rest run
 * CheckConfigFiles, which ties these together by following includes from the top files down, in
 * repositories where a FIFO stands in for one file at a time. Opening a FIFO that has no writer
 * blocks, so a check that came too late would show as a hang, not as a failed expectation.
 * Environment variables and files are shared between the cases of a loop, so each case puts back
 * what it changed.
 */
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
#include <memory>
#include <optional>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scoped_env.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

namespace fs = std::filesystem;

// The wanted values are what the file says, in file order and not yet resolved: "~/src.inc" keeps
// its tilde. Conditions are not evaluated, so an includeIf counts whether or not it would hold.
TEST(ConfigIncludesTest, TheFilesIncludesName) {
  using V = std::vector<std::string>;
  // For "path =   x   y  " the leading blanks are skipped, the three inner ones are counted and
  // written out once "y" arrives, and the last two are dropped, which leaves "x   y". A line that
  // git refuses ends the reading but keeps what was found before it, so "a" survives the "= bad"
  // line. A quote still open at the line's end refuses that value itself, so nothing is found.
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
  // Building a string from a null pointer is undefined, so the test stops here when HOME is unset.
  ASSERT_NE(home_env, nullptr);
  const std::string home = home_env;
  // Nothing stands between "~" and "/", so HOME is used and the including file plays no part.
  EXPECT_EQ(ResolveInclude("~/x.inc", "/etc/gitconfig"), home + "/x.inc");
  EXPECT_EQ(ResolveInclude("~", "/etc/gitconfig"), base::files::Clean(home));
  EXPECT_EQ(ResolveInclude("/abs/x", "/h/.gitconfig"), "/abs/x");
  // A relative path is put after the including file's last slash: "/h/.gitconfig" gives "/h/",
  // then "rel/x".
  EXPECT_EQ(ResolveInclude("rel/x", "/h/.gitconfig"), "/h/rel/x");
  EXPECT_EQ(ResolveInclude("../y", "/h/g/config"), "/h/y");
  // A user the system does not know gives an empty path, which the check passes over without an
  // error.
  EXPECT_EQ(ResolveInclude("~nosuchuser-zn/x", "/h/.gitconfig"), "");
}

// The kinds of file that could hold a reader up: only those are refused.
TEST(RefuseEndlessTest, OnlyWhatCouldWaitOrNeverEnd) {
  // The process id keeps test runs that go on at the same time out of each other's folder.
  const fs::path dir = fs::temp_directory_path() / ("zn-endless-" + std::to_string(::getpid()));
  fs::create_directories(dir / "folder");
  std::ofstream(dir / "regular") << "x";
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  // Binding is what creates the socket's file. Nothing has to listen, since only the type of the
  // file is looked at.
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  const std::string sock_path = (dir / "sock").string();
  // The copy stops one byte short of the zeroed array, so the name stays terminated. The path has
  // to fit whole, or the socket would be made under a name other than the one in the table.
  std::strncpy(addr.sun_path, sock_path.c_str(), sizeof(addr.sun_path) - 1);
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
  for (auto [name, target] :
       {std::pair{"to-fifo", "fifo"}, std::pair{"to-regular", "regular"}, std::pair{"to-null", "/dev/null"},
        std::pair{"to-zero", "/dev/zero"}, std::pair{"nowhere", "missing"}, std::pair{"to-folder", "folder"}}) {
    // A relative target is taken from the link's own folder, so "fifo" means the one in dir. A
    // link can be made to a missing target, which is how "nowhere" comes to dangle.
    fs::create_symlink(target, dir / name);
  }
  // The two columns part only at "to-zero", a link to an endless device. Given "/dev/zero" itself,
  // both readings refuse; a FIFO is refused through a link as well. Missing files and dangling
  // links pass, since there is nothing to open.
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
    // With the third argument left out, links to devices are followed, as the "to-zero" row shows.
    // The message carries the name passed as the second argument, not the path that was examined.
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

// Each case lays a FIFO where a configuration file, or the file an include
// names, would be, and says what is refused; a run from a folder below the
// work tree's root finds the repository's files too.
TEST(CheckConfigFilesTest, AFifoAnywhereGitReadsItsConfiguration) {
  testing::TempRepo repo;
  const std::string work = repo.work();
  const std::string git_dir = work + "/.git";
  // One case makes a FIFO in this folder, so HOME has to be a place the test may write to.
  const std::string home = std::getenv("HOME");
  // Beside the work tree, not in it, so files here are reported by their full path, while those
  // below the work tree's root are reported relative to it, as in ".git/extra.inc".
  const std::string elsewhere = fs::path(work).parent_path() / "elsewhere";
  fs::create_directories(elsewhere);
  fs::create_directories(work + "/a/b");
  // Each case writes the file anew from this text plus its own tail, so an include from one case
  // does not reach the next.
  std::string original;
  {
    std::ifstream in(git_dir + "/config");
    original.assign(std::istreambuf_iterator<char>(in), {});
  }
  // The condition "gitdir:/nowhere/" does not hold here, yet its include is refused, because
  // conditions are not evaluated. The include of itself comes to an end because a path already
  // seen is not read a second time. The last row guards against refusing too much: a FIFO merely
  // named "config" in a folder of the work tree is no business of the check.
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
  // "second.inc" is relative to this file's folder, not to the repository, so the case also covers
  // resolving at the second step.
  std::ofstream(elsewhere + "/first.inc") << "[include]\n\tpath = second.inc\n";
  for (const auto& c : cases) {
    // The stream is a temporary, closed at the end of the statement, so the text is on disk before
    // the check reads it.
    std::ofstream(git_dir + "/config") << original << c.config_tail;
    if (!c.fifo.empty()) {
      fs::create_directories(fs::path(c.fifo).parent_path());
      ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    }
    // Optional, because most cases set no variable, and because the setting has to outlive the
    // block that makes it and last through the check.
    std::optional<base::ScopedEnv> env;
    if (!c.env.empty()) {
      const size_t eq = c.env.find('=');
      env.emplace(c.env.substr(0, eq).c_str(), c.env.substr(eq + 1).c_str());
    }
    base::Error err = CheckConfigFiles(work + "/a/b");
    if (c.refused.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.refused + " is not a regular file") << c.name;
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    }
    // Restores the variable before the next case, which would otherwise run with this one's
    // setting.
    env.reset();
    if (!c.fifo.empty()) fs::remove(c.fifo);
  }
  std::ofstream(git_dir + "/config") << original;
}

// The work trees whose ".git" is a file, each under a name longer than a
// string's own small buffer: git writes the folders it names in full.
class LayoutsTest : public ::testing::Test {
 protected:
  // Git itself builds the three layouts, so the files under test are the ones it really writes. A
  // linked work tree has a folder of its own under ".git/worktrees" and shares the rest; the clone
  // keeps its git folder beside its work tree; the submodule's lies under ".git/modules" of the
  // outer repository.
  void SetUp() override {
    root_ = fs::path(repo_.work()).parent_path().string();
    linked_ = root_ + "/linked-work-tree-of-the-repository";
    // A new branch is made because git does not check out one branch in two work trees by default.
    repo_.Git({"worktree", "add", "-q", "-b", "side", linked_});
    apart_ = root_ + "/work-tree-kept-apart-from-its-git-folder";
    apart_git_ = root_ + "/git-folder-kept-apart-from-its-work-tree";
    testing::TempRepo::Git(root_, {"clone", "-q", "--separate-git-dir", apart_git_, repo_.remote(), apart_});
    // Without this setting git may refuse to clone a submodule from a local path.
    repo_.Git(
        {"-c", "protocol.file.allow=always", "submodule", "add", "-q", repo_.remote(), "module-of-the-repository"});
    repo_.Git({"commit", "-q", "-m", "a submodule"});
    sub_ = repo_.work() + "/module-of-the-repository";
  }

  // Resolves links before comparing, so a temporary folder that is reached through a link does not
  // make equal paths look different.
  static std::string Real(const std::string& path) { return fs::weakly_canonical(path).string(); }

  testing::TempRepo repo_;
  std::string root_, linked_, apart_, apart_git_, sub_;
};

TEST_F(LayoutsTest, TheRepositoryIsFoundAsGitFindsIt) {
  const std::string git = repo_.work() + "/.git";
  // Only the linked work tree has a common folder apart from its git folder: its "commondir" file
  // leads back to the main ".git". From inside the submodule the nearest ".git" wins, so the root
  // is the submodule and not the repository around it.
  struct Case {
    std::string dir, work_root, git_dir, common_dir;
  } cases[] = {
      {repo_.work() + "/module-of-the-repository", sub_, git + "/modules/module-of-the-repository",
       git + "/modules/module-of-the-repository"},
      {linked_, linked_, git + "/worktrees/" + fs::path(linked_).filename().string(), git},
      {apart_, apart_, apart_git_, apart_git_},
      {repo_.work(), repo_.work(), git, git},
  };
  for (const auto& c : cases) {
    const std::optional<RepositoryDirs> got = FindRepository(c.dir);
    // Stops the test here, since the lines below read through the optional.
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
  // Git names this folder after the last part of the work tree's path.
  const std::string linked_git = git + "/worktrees/" + fs::path(linked_).filename().string();
  const std::string module_git = git + "/modules/module-of-the-repository";
  // A second object store. It needs no objects, just the "info" folder in which a further
  // alternates file can lie.
  const std::string other = root_ + "/other-objects";
  fs::create_directories(other + "/info");
  const std::string big = root_ + "/big.gitconfig";
  {
    std::ofstream out(big);
    out << "[core]\n";
    const std::string comment = "# " + std::string(1022, 'x') + "\n";
    // A line is 2 + 1022 + 1 = 1025 bytes, and 17,408 of them make 17,843,200 bytes, past the
    // limit of 16 MiB, which is 16,777,216.
    for (int i = 0; i < 17 * 1024; ++i) out << comment;
    // The include stands after all the filler, so a reader that gave up at the limit would not
    // learn of it. The case that uses this file therefore expects the large file itself to be
    // named.
    out << "[include]\n\tpath = " << root_ << "/after-big.inc\n";
  }
  const std::string alternates = git + "/objects/info/alternates";
  // Names are relative to the work tree the command runs in. The linked work tree's git files lie
  // outside its own root, so they are expected in full, while the same kind of file in the main
  // work tree starts with ".git/".
  struct Case {
    const char* name;
    std::string dir;    // where the command runs
    std::string fifo;   // made for the case, in place of what is there
    std::string env;    // "NAME=value" for the case, or ""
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
    // The real file is moved aside, not deleted, because later cases need the repository whole
    // again. It has to be out of the way first, since mkfifo fails on a name that exists.
    const std::string saved = c.fifo + ".saved-by-test";
    const bool existed = fs::exists(c.fifo);
    if (existed) fs::rename(c.fifo, saved);
    fs::create_directories(fs::path(c.fifo).parent_path());
    ASSERT_EQ(::mkfifo(c.fifo.c_str(), 0600), 0) << c.name;
    // To reach the second store's FIFO, the repository's own alternates file has to be an ordinary
    // one that names that store. The "#" line checks that a comment is not taken for a path.
    if (c.fifo == other + "/info/alternates") std::ofstream(alternates) << "# another store\n" << other << "\n";
    std::vector<std::unique_ptr<base::ScopedEnv>> env;
    // One case may need several variables, parted by ";", so no value can hold one itself. Each is
    // cut at its first "=", which leaves the later ones in the value:
    // "GIT_CONFIG_PARAMETERS='user.name=x'" gives the value "'user.name=x'".
    for (const auto setting : base::Split(c.env, ';')) {
      if (setting.empty()) continue;
      const size_t eq = setting.find('=');
      env.push_back(std::make_unique<base::ScopedEnv>(std::string(setting.substr(0, eq)).c_str(),
                                                      std::string(setting.substr(eq + 1)).c_str()));
    }
    base::Error err = CheckConfigFiles(c.dir);
    if (c.shown.empty()) {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    } else {
      EXPECT_EQ(err.Message(), c.shown + (c.too_large ? " is larger than 16 MiB, too large for a configuration file"
                                                      : " is not a regular file"))
          << c.name;
      // A file that is too large is expected to carry the same error kind as a FIFO, so a caller
      // that tests the kind handles both alike, and only the message tells them apart.
      EXPECT_TRUE(base::Is(err, base::files::ErrNotRegular)) << c.name;
    }
    env.clear();
    // Left in place, this file would send the checks of later cases on to the second store.
    if (c.fifo == other + "/info/alternates") fs::remove(alternates);
    fs::remove(c.fifo);
    if (existed) fs::rename(saved, c.fifo);
  }
  // Each layout as it is passes.
  for (const auto& dir : {repo_.work(), linked_, apart_, sub_}) EXPECT_FALSE(CheckConfigFiles(dir)) << dir;
}

// No repository is expected above this folder, so the search goes up to "/" and finds none. The
// repository's files then drop out, and with no work tree root the FIFO is named by its full path.
TEST(CheckConfigFilesTest, OutsideARepositoryTheUsersOwnStillCount) {
  const fs::path dir = fs::temp_directory_path() / ("zn-norepo-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string fifo = (dir / "global").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  {
    // The inner block ends the setting before the second call.
    base::ScopedEnv global("GIT_CONFIG_GLOBAL", fifo.c_str());
    EXPECT_EQ(CheckConfigFiles(dir.string()).Message(), fifo + " is not a regular file");
  }
  // The FIFO is still in the folder, so this pass shows that the variable led to the refusal and
  // not the folder's contents.
  EXPECT_FALSE(CheckConfigFiles(dir.string()));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace git
