#include "libs/base/os/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/os/staging.h"
#include "libs/base/os/testing/scoped_cwd.h"
#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/base/sync/stopping.h"

namespace base::files {
namespace {

TEST(PathTest, CleanAndJoin) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case clean[] = {
      {"", "."},          {".", "."},           {"a/./b", "a/b"},     {"a//b/", "a/b"},
      {"a/../b", "b"},    {"a/..", "."},        {"../a/..", ".."},    {"../../a", "../../a"},
      {"/..", "/"},       {"/../a/b/../c", "/a/c"}, {"//a", "/a"},    {"a/b/../../..", ".."},
      {"abc/def/../../../ghi", "../ghi"},       {"./a.zn", "a.zn"},   {"/", "/"},
  };
  for (const auto& c : clean) EXPECT_EQ(Clean(c.in), c.want) << c.in;
  EXPECT_EQ(Join(".", "a.zn"), "a.zn");
  EXPECT_EQ(Join("a", "", "b"), "a/b");
  EXPECT_EQ(Join("", ""), "");
  EXPECT_EQ(Join("/x/", "../y"), "/y");
  EXPECT_EQ(Join("a", "/b"), "a/b");
}

TEST(PathTest, BaseDirExt) {
  struct Case {
    const char* in;
    const char* base;
    const char* dir;
    const char* ext;
  };
  const Case cases[] = {
      {"", ".", ".", ""},
      {"/", "/", "/", ""},
      {"a/b.zn", "b.zn", "a", ".zn"},
      {"a/b/", "b", "a/b", ""},
      {"a.d/b", "b", "a.d", ""},
      {"x.tar.gz", "x.tar.gz", ".", ".gz"},
      {"/a", "a", "/", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Base(c.in), c.base) << c.in;
    EXPECT_EQ(Dir(c.in), c.dir) << c.in;
    EXPECT_EQ(Ext(c.in), c.ext) << c.in;
  }
  EXPECT_TRUE(IsAbs("/a"));
  EXPECT_FALSE(IsAbs("a"));
}

TEST(PathTest, Rel) {
  struct Case {
    const char* base;
    const char* targ;
    const char* want;  // nullptr: an error
  };
  const Case cases[] = {
      {"a/b", "a/b", "."},         {"a/b", "a/b/c", "c"},       {"a/b", "a/c", "../c"},
      {"a/b/c", "a", "../.."},     {".", "a/b", "a/b"},         {"/a", "/b/c", "../b/c"},
      {"a", "/a", nullptr},        {"..", "a", nullptr},        {"ab", "a", "../a"},
  };
  for (const auto& c : cases) {
    auto [r, err] = Rel(c.base, c.targ);
    if (c.want == nullptr) {
      EXPECT_TRUE(err) << c.base << " " << c.targ;
    } else {
      EXPECT_FALSE(err) << c.base << " " << c.targ;
      EXPECT_EQ(r, c.want) << c.base << " " << c.targ;
    }
  }
  EXPECT_EQ(Rel("a", "/a").err.Message(), "Rel: can't make /a relative to a");
}

TEST(PathTest, LeavesDir) {
  struct Case {
    const char* path;
    bool leaves;
  };
  const Case cases[] = {
      {"..", true},     {"../x", true},       {"./..", true}, {"a/../..", true},  {"a/../../b", true},
      {"..//x", true},  {"/", true},          {"/a/b", true}, {"..notes", false}, {"..notes/x", false},
      {"a/..b", false}, {"a/b..", false},     {"...", false}, {"", false},        {".", false},
      {"a/..", false},  {"a/b/../..", false}, {"./a", false}, {"a/../b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(LeavesDir(c.path), c.leaves) << "\"" << c.path << "\"";
}

TEST(PathTest, Within) {
  struct Case {
    const char* path;
    const char* dir;
    bool within;
  };
  const Case cases[] = {
      // the directory itself and what lies below it
      {"/a/b", "/a/b", true},
      {"/a/b/c", "/a/b", true},
      {"/a/b/c/d", "/a/b", true},
      {"/a", "/a/b", false},
      // a sibling that only shares the name's first letters
      {"/a/bc", "/a/b", false},
      {"/a/b.c", "/a/b", false},
      {"ab", "a", false},
      // the root holds every absolute path
      {"/", "/", true},
      {"/x", "/", true},
      {"/x/y", "/", true},
      {"x", "/", false},
      // trailing slashes, repeated slashes and "." elements do not count
      {"/a/b/", "/a/b", true},
      {"/a/b", "/a/b/", true},
      {"/a/b/c", "/a/b/", true},
      {"/a/bc", "/a/b/", false},
      {"/a//b/./c", "/a/b", true},
      {"/a/b/c", "/a/./b//", true},
      // ".." is taken lexically
      {"/a/b/../c", "/a/b", false},
      {"/a/b/c/..", "/a/b", true},
      // relative paths, "." and "" standing for the directory itself
      {"a/b", "a", true},
      {"a", "a/", true},
      {"a/b", ".", true},
      {".", ".", true},
      {"", ".", true},
      {"a", "", true},
      {"..notes", ".", true},
      {"..", ".", false},
      {"../a", ".", false},
      {"a/../..", ".", false},
      {"../a/b", "../a", true},
      {"../ab", "../a", false},
      {"a", "..", false},
      // an absolute path and a relative one never hold each other
      {"/a/b", "a", false},
      {"a/b", "/a", false},
      {"/a", ".", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Within(c.path, c.dir), c.within) << "\"" << c.path << "\" in \"" << c.dir << "\"";
  }
}

TEST(DirsTest, HomeAndConfig) {
  {
    ScopedEnv h("HOME", "/home/u");
    ScopedEnv x("XDG_CONFIG_HOME", "relative");
    EXPECT_EQ(HomeDir().value, "/home/u");
    EXPECT_EQ(UserConfigDir().value, "/home/u/.config");
  }
  {
    ScopedEnv h("HOME", "");
    EXPECT_TRUE(HomeDir().err);
    ScopedEnv x("XDG_CONFIG_HOME", "/cfg");
    EXPECT_EQ(UserConfigDir().value, "/cfg");
  }
  {
    ScopedEnv h("HOME", nullptr);
    ScopedEnv x("XDG_CONFIG_HOME", nullptr);
    EXPECT_TRUE(HomeDir().err);
    EXPECT_TRUE(UserConfigDir().err);
  }
}

TEST(DirsTest, WorkingDirIsThePhysicalFolderWhateverPwdSays) {
  const std::string real = std::filesystem::current_path().string();
  std::string link = testing::TempDir() + "/files_test_cwd_link";
  unlink(link.c_str());
  ASSERT_EQ(symlink(real.c_str(), link.c_str()), 0);
  // A shell that reached the folder through a link says so in PWD; the
  // folder's name is still its own.
  for (const char* pwd : {link.c_str(), "/", "relative/path", static_cast<const char*>(nullptr)}) {
    ScopedEnv p("PWD", pwd);
    EXPECT_EQ(WorkingDir().value, real) << (pwd ? pwd : "(unset)");
  }
  unlink(link.c_str());
  EXPECT_TRUE(IsAbs(Executable().value));
}

class TreeTest : public testing::Test {
 protected:
  // A locked directory would stop the removal at the end.
  void TearDown() override { chmod((root_ + "/locked").c_str(), 0755); }
  std::string P(const std::string& rel) { return Join(root_, rel); }
  base::ScratchDir scratch_;
  std::string root_ = scratch_.path();
};

TEST_F(TreeTest, ReadWriteAndMkdir) {
  ASSERT_FALSE(MkdirAll(P("a/b/c")));
  ASSERT_FALSE(MkdirAll(P("a/b/c")));
  EXPECT_TRUE(IsDir(P("a/b")));
  ASSERT_FALSE(WriteFile(P("a/f"), Write::kInPlace, Links::kFollow, "x"));
  EXPECT_TRUE(MkdirAll(P("a/f/g")));
  auto [d, err] = ReadFile(P("a/f"));
  ASSERT_FALSE(err);
  EXPECT_EQ(d, "x");
  Error missing = ReadFile(P("none")).err;
  EXPECT_TRUE(Is(missing, ErrNotExist));
  EXPECT_EQ(missing.Message(), "open " + P("none") + ": no such file or directory");
  EXPECT_FALSE(Exists(P("none")));
}

TEST_F(TreeTest, ExistsLooksAtTheLinkOrThroughIt) {
  ASSERT_FALSE(WriteFile(P("f"), Write::kInPlace, Links::kFollow, "x"));
  ASSERT_FALSE(MkdirAll(P("d")));
  ASSERT_EQ(symlink("f", P("good").c_str()), 0);
  ASSERT_EQ(symlink("none", P("dangling").c_str()), 0);
  struct Case {
    const char* path;
    bool link;    // ExistsMode::kLink
    bool target;  // ExistsMode::kTarget
  };
  const Case cases[] = {
      {"f", true, true},
      {"d", true, true},
      {"good", true, true},
      {"none", false, false},
      {"dangling", true, false},
      // Not a "no such file" answer: the path is there as far as reading
      // it and reporting why it fails goes.
      {"f/x", false, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Exists(P(c.path)), c.link) << c.path;
    EXPECT_EQ(Exists(P(c.path), ExistsMode::kLink), c.link) << c.path;
    EXPECT_EQ(Exists(P(c.path), ExistsMode::kTarget), c.target) << c.path;
  }
}

TEST_F(TreeTest, AtomicWriteReplacesAndKeepsMode) {
  ASSERT_FALSE(WriteFile(P("creds.json"), Write::kInPlace, Links::kFollow, "old"));
  ASSERT_EQ(chmod(P("creds.json").c_str(), 0600), 0);
  ASSERT_FALSE(WriteFile(P("creds.json"), Write::kWhole, Links::kFollow, "new content"));
  EXPECT_EQ(ReadFile(P("creds.json")).value, "new content");
  struct stat st {};
  ASSERT_EQ(stat(P("creds.json").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_FALSE(WriteFile(P("fresh"), Write::kWhole, Links::kFollow, "f", 0640));
  ASSERT_EQ(stat(P("fresh").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
  // No temporary file is left behind, also after a failure.
  EXPECT_TRUE(WriteFile(P("nodir/x"), Write::kWhole, Links::kFollow, "f"));
  auto [entries, err] = ReadDir(root_);
  ASSERT_FALSE(err);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "creds.json");
  EXPECT_EQ(entries[1].name, "fresh");
  // A link is written through and stays a link.
  ASSERT_EQ(symlink("creds.json", P("link").c_str()), 0);
  ASSERT_FALSE(WriteFile(P("link"), Write::kWhole, Links::kFollow, "via link"));
  ASSERT_EQ(lstat(P("link").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(ReadFile(P("creds.json")).value, "via link");
}

TEST_F(TreeTest, AtomicWriteReplacesOnlyWritableRegularFiles) {
  // A FIFO (behind a link, as a start-up file pointing elsewhere) and a
  // read-only file stay as they are; nothing is left beside them.
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(P("fifo").c_str(), P("rc").c_str()), 0);
  ASSERT_FALSE(WriteFile(P("ro"), Write::kInPlace, Links::kFollow, "keep"));
  ASSERT_EQ(chmod(P("ro").c_str(), 0444), 0);
  Error fifo = WriteFile(P("rc"), Write::kWhole, Links::kFollow, "x");
  EXPECT_TRUE(Is(fifo, ErrNotRegular)) << fifo.Message();
  struct stat st {};
  ASSERT_EQ(lstat(P("fifo").c_str(), &st), 0);
  EXPECT_TRUE(S_ISFIFO(st.st_mode));
  EXPECT_TRUE(Is(WriteFile(P("ro"), Write::kWhole, Links::kFollow, "x"), ErrPermission));
  EXPECT_EQ(ReadFile(P("ro")).value, "keep");
  EXPECT_EQ(ReadDir(root_).value.size(), 3u);
  // The owner stays (only root can give a file away to test it).
  if (geteuid() == 0) {
    ASSERT_FALSE(WriteFile(P("theirs"), Write::kInPlace, Links::kFollow, "a"));
    ASSERT_EQ(chown(P("theirs").c_str(), 4321, 4321), 0);
    ASSERT_FALSE(WriteFile(P("theirs"), Write::kWhole, Links::kFollow, "b"));
    ASSERT_EQ(stat(P("theirs").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 4321u);
  }
}

TEST_F(TreeTest, OpenRegularNeverWaits) {
  ASSERT_FALSE(WriteFile(P("file"), Write::kInPlace, Links::kFollow, "text"));
  ASSERT_EQ(mkfifo(P("fifo").c_str(), 0644), 0);
  ASSERT_EQ(symlink(P("file").c_str(), P("link").c_str()), 0);
  ASSERT_FALSE(MkdirAll(P("dir")));
  struct Case {
    std::string path;
    int flags;
    Error want;  // none: opened
    int errnum = 0;
  };
  const Case cases[] = {
      {P("file"), O_RDONLY, {}},
      {P("link"), O_RDONLY, {}},
      {P("fifo"), O_RDONLY, ErrNotRegular},
      {"/dev/null", O_WRONLY, ErrNotRegular},
      {P("dir"), O_RDONLY, ErrNotRegular},
      {P("link"), O_WRONLY | O_NOFOLLOW, {}, ELOOP},
  };
  for (const auto& c : cases) {
    auto [fd, err] = OpenRegular(c.path, c.flags);
    if (!c.want && c.errnum == 0) {
      ASSERT_FALSE(err) << c.path << ": " << err.Message();
      EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
      EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0) << c.path;
      close(fd);
      continue;
    }
    EXPECT_EQ(fd, -1) << c.path;
    if (c.want) {
      EXPECT_TRUE(Is(err, c.want)) << c.path << ": " << err.Message();
    }
    if (c.errnum) {
      EXPECT_EQ(As<PathError>(err) ? As<PathError>(err)->errnum() : 0, c.errnum) << c.path;
    }
  }
  // Opening a FIFO for writing waits for a reader; here it fails at once.
  EXPECT_TRUE(Is(OpenRegular(P("fifo"), O_WRONLY).err, ErrNotRegular));
  EXPECT_EQ(ReadRegularFile(P("link")).value, "text");
  EXPECT_TRUE(Is(ReadRegularFile("/dev/zero").err, ErrNotRegular));
}

// A repository may hold links where the program writes its output: none of
// them leads a write, a created directory or a created file out of the
// working directory, whichever way the path is written.
TEST_F(TreeTest, NoFollowRefusesLinksBelowTheWorkingDirectory) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/secret"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(MkdirAll(P("repo/dir")));
  ASSERT_FALSE(WriteFile(P("repo/file"), Write::kInPlace, Links::kFollow, "text"));
  ASSERT_EQ(symlink(P("outside").c_str(), P("repo/out").c_str()), 0);
  ASSERT_EQ(symlink(P("outside/secret").c_str(), P("repo/filelink").c_str()), 0);
  ASSERT_EQ(symlink(P("outside/new").c_str(), P("repo/dangling").c_str()), 0);
  ASSERT_EQ(symlink(P("outside").c_str(), P("elsewhere").c_str()), 0);
  ASSERT_EQ(mkfifo(P("repo/fifo").c_str(), 0644), 0);
  const std::string old = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(P("repo").c_str()), 0);
  struct Case {
    std::string path;
    int flags;
    Error want;  // none: opened
  };
  const int create = O_RDWR | O_CREAT;
  const Case cases[] = {
      {"file", O_RDWR, {}},
      {"./dir/../file", O_RDONLY, {}},
      {"dir/new", create, {}},
      {P("repo/dir/new2"), create, {}},
      {"out/secret", O_RDWR, ErrSymlink},
      {"out/created", create, ErrSymlink},
      {P("repo/out/created"), create, ErrSymlink},
      {"filelink", O_RDWR, ErrSymlink},
      {"dangling", create, ErrSymlink},
      {"fifo", O_RDWR, ErrNotRegular},
      {"dir", O_RDONLY, ErrNotRegular},
      {"missing/x", create, ErrNotExist},
      // Outside the working directory only the last element is not followed.
      {P("elsewhere/secret"), O_RDONLY, {}},
  };
  for (const auto& c : cases) {
    auto [fd, err] = OpenNoFollow(c.path, c.flags, 0644);
    if (!c.want) {
      EXPECT_FALSE(err) << c.path << ": " << err.Message();
      if (fd >= 0) {
        EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << c.path;
        close(fd);
      }
      continue;
    }
    EXPECT_EQ(fd, -1) << c.path;
    EXPECT_TRUE(Is(err, c.want)) << c.path << ": " << err.Message();
  }
  EXPECT_EQ(OpenNoFollow("out/secret", O_RDWR).err.Message(), "open out/secret: out is a symbolic link");

  EXPECT_FALSE(MkdirAllNoFollow("a/b/c"));
  EXPECT_TRUE(IsDir(P("repo/a/b/c")));
  EXPECT_FALSE(MkdirAllNoFollow("dir"));
  EXPECT_TRUE(Is(MkdirAllNoFollow("out"), ErrSymlink));
  EXPECT_TRUE(Is(MkdirAllNoFollow("out/sub"), ErrSymlink));
  EXPECT_TRUE(Is(MkdirAllNoFollow(P("repo/dangling/sub")), ErrSymlink));
  EXPECT_TRUE(MkdirAllNoFollow("file/sub"));

  EXPECT_TRUE(Is(WriteFile("filelink", Write::kInPlace, Links::kRefuse, "theirs"), ErrSymlink));
  EXPECT_TRUE(Is(WriteFile("out/secret", Write::kInPlace, Links::kRefuse, "theirs"), ErrSymlink));
  ASSERT_FALSE(WriteFile("dir/f", Write::kInPlace, Links::kRefuse, "ours"));
  EXPECT_EQ(ReadFile(P("repo/dir/f")).value, "ours");
  ASSERT_EQ(chdir(old.c_str()), 0);

  EXPECT_EQ(ReadFile(P("outside/secret")).value, "mine");
  EXPECT_FALSE(Exists(P("outside/new")));
  EXPECT_FALSE(Exists(P("outside/created")));
  EXPECT_FALSE(Exists(P("outside/sub")));
}

TEST_F(TreeTest, ReadRegularFileStopsAtItsLimit) {
  ASSERT_FALSE(WriteFile(P("f"), Write::kInPlace, Links::kFollow, std::string(100, 'x')));
  EXPECT_EQ(ReadRegularFile(P("f"), 100).value.size(), 100u);
  Error err = ReadRegularFile(P("f"), 99).err;
  EXPECT_TRUE(Is(err, ErrTooLarge)) << err.Message();
  EXPECT_EQ(err.Message(), "read " + P("f") + ": file too large");
  // A file whose size says nothing (0 here) is still counted as it is read.
  EXPECT_TRUE(Is(ReadRegularFile("/proc/self/maps", 16).err, ErrTooLarge));
}

// What a cloned repository may hold in place of a configuration file: a
// link to a device, a FIFO, a file of endless size. Each is refused at
// once, naming the path; none is waited on or read without end.
TEST_F(TreeTest, ReadFileRefusesWhatNeverEnds) {
  ASSERT_FALSE(WriteFile(P("main.zn"), Write::kInPlace, Links::kFollow, "a = 1\n"));
  ASSERT_EQ(symlink("main.zn", P("link.zn").c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", P("zero.zn").c_str()), 0);
  ASSERT_EQ(mkfifo(P("fifo.zn").c_str(), 0644), 0);
  ASSERT_FALSE(MkdirAll(P("dir.zn")));
  // Sparse: as large as it says, but it costs no disk.
  const int fd = open(P("huge.zn").c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kMaxReadSize) + 1), 0);
  close(fd);
  struct Case {
    std::string path;
    Error want;  // none: read
    std::string message;
  };
  const Case cases[] = {
      {P("main.zn"), {}, ""},
      {P("link.zn"), {}, ""},
      {P("zero.zn"), ErrNotRegular, "open " + P("zero.zn") + ": not a regular file"},
      {"/dev/zero", ErrNotRegular, "open /dev/zero: not a regular file"},
      {P("fifo.zn"), ErrNotRegular, "open " + P("fifo.zn") + ": not a regular file"},
      {P("dir.zn"), ErrNotRegular, "open " + P("dir.zn") + ": not a regular file"},
      {P("huge.zn"), ErrTooLarge, "read " + P("huge.zn") + ": file too large"},
      {P("none.zn"), ErrNotExist, "open " + P("none.zn") + ": no such file or directory"},
  };
  for (const auto& c : cases) {
    auto [text, err] = ReadFile(c.path);
    if (!c.want) {
      EXPECT_FALSE(err) << c.path << ": " << err.Message();
      EXPECT_EQ(text, "a = 1\n") << c.path;
      continue;
    }
    EXPECT_TRUE(Is(err, c.want)) << c.path << ": " << err.Message();
    EXPECT_EQ(err.Message(), c.message);
    EXPECT_EQ(text, "") << c.path;
  }
  // One byte less is what the limit lets through.
  ASSERT_EQ(truncate(P("huge.zn").c_str(), static_cast<off_t>(kMaxReadSize)), 0);
  EXPECT_EQ(ReadFile(P("huge.zn")).value.size(), kMaxReadSize);
}

TEST(WriteNowTest, TakesWhatAFullPipeTakesAndLeavesItBlocking) {
  int p[2];
  ASSERT_EQ(pipe(p), 0);
  ASSERT_GT(fcntl(p[1], F_SETPIPE_SZ, 4096), 0);
  const std::string big(1 << 20, 'x');
  const size_t n = WriteNow(p[1], big);
  EXPECT_GT(n, 0u);
  EXPECT_LT(n, big.size());
  EXPECT_EQ(WriteNow(p[1], "more"), 0u);
  EXPECT_EQ(fcntl(p[1], F_GETFL) & O_NONBLOCK, 0);
  close(p[0]);
  close(p[1]);
}

TEST(StdioTest, ClosedStandardDescriptorsAreOccupied) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        close(0);
        close(2);
        OccupyClosedStdio();
        char target[64] = {};
        for (int fd : {0, 2}) {
          std::string link = "/proc/self/fd/" + std::to_string(fd);
          ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
          if (n <= 0 || std::string(target, n) != "/dev/null") _exit(1);
        }
        // An open descriptor is left alone.
        _exit(fcntl(1, F_GETFD) != -1 && open("/dev/null", O_RDONLY) > 2 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(TreeTest, WalkIsSortedAndDoesNotFollowLinks) {
  ASSERT_FALSE(MkdirAll(P("b/d")));
  ASSERT_FALSE(MkdirAll(P("a")));
  ASSERT_FALSE(MkdirAll(P("skip/inner")));
  for (const char* f : {"b/z", "b/a.zn", "B", "a/x", "skip/inner/y"})
    ASSERT_FALSE(WriteFile(P(f), Write::kInPlace, Links::kFollow, ""));
  ASSERT_EQ(symlink(P("b").c_str(), P("link").c_str()), 0);
  std::vector<std::string> seen;
  Error err = WalkDir(root_, [&](const std::string& path, const DirEntry* e, Error err) -> Error {
    if (err) return err;
    std::string rel = Rel(root_, path).value;
    seen.push_back(rel + (e->is_dir ? "/" : "") + (e->is_symlink ? "@" : ""));
    if (rel == "skip") return SkipDir;
    return {};
  });
  ASSERT_FALSE(err);
  EXPECT_EQ(seen, (std::vector<std::string>{"./", "B", "a/", "a/x", "b/", "b/a.zn", "b/d/", "b/z",
                                            "link@", "skip/"}));
}

// A walk builds each child from its folder's path as Join would, the root
// cleaned once: the paths a caller sees are those of before.
TEST_F(TreeTest, WalkPathsAreJoinedAsJoinJoinsThem) {
  ASSERT_FALSE(MkdirAll(P("a/b")));
  ASSERT_FALSE(WriteFile(P("a/b/f"), Write::kInPlace, Links::kFollow, ""));
  ScopedWorkingDir in(root_);
  for (const std::string& root : {std::string("."), std::string("./"), std::string("a"), std::string("./a/"),
                                  std::string("a//b/.."), root_, root_ + "/a/"}) {
    std::vector<std::string> seen, joined;
    ASSERT_FALSE(WalkDir(root, [&](const std::string& path, const DirEntry* e, Error err) -> Error {
      if (err) return err;
      seen.push_back(path);
      joined.push_back(seen.size() == 1 ? Clean(root) : Join(Dir(path), e->name));
      return {};
    })) << root;
    EXPECT_EQ(seen, joined) << root;
    EXPECT_EQ(seen.size(), Clean(root) == "." || Clean(root) == root_ ? 4u : 3u) << root;
  }
  EXPECT_EQ(Child("/", "x"), "/x");
  EXPECT_EQ(Child(".", "x"), "x");
}

// Within a span of KeptListings the second walk of a folder takes what the
// first read (a file made behind its back is not seen), a third reads it
// again; a write through these functions drops what is kept, and so does
// the span's end. Once sealed, a walk keeps nothing more.
TEST_F(TreeTest, KeptListingsServeTheNextWalkOnce) {
  ASSERT_FALSE(MkdirAll(P("d")));
  ASSERT_FALSE(WriteFile(P("d/old"), Write::kInPlace, Links::kFollow, ""));
  auto names = [&](const std::string& dir) {
    std::vector<std::string> out;
    for (const auto& e : ListDir(dir).value) out.push_back(e.name);
    return out;
  };
  // Behind the back of base::files, as another program would.
  auto add_behind = [&](const char* name) { ::close(::open(P(name).c_str(), O_CREAT | O_WRONLY, 0600)); };
  using Names = std::vector<std::string>;
  ScopedWorkingDir in(root_);
  {
    KeptListings kept;
    EXPECT_EQ(names(P("d")), Names({"old"}));
    add_behind("d/new");
    EXPECT_EQ(names("d"), Names({"old"})) << "taken by its relative name";
    EXPECT_EQ(names(P("d")), Names({"new", "old"})) << "read again";
    ASSERT_FALSE(WriteFile(P("d/written"), Write::kInPlace, Links::kFollow, ""));
    EXPECT_EQ(names(P("d")), Names({"new", "old", "written"})) << "a write drops what is kept";
    kept.Seal();
    add_behind("d/sealed");
    EXPECT_EQ(names(P("d")), Names({"new", "old", "written"})) << "kept before the seal, taken after it";
    EXPECT_EQ(names(P("d")), Names({"new", "old", "sealed", "written"}));
    add_behind("d/sealed2");
    EXPECT_EQ(names(P("d")), Names({"new", "old", "sealed", "sealed2", "written"})) << "the seal keeps nothing new";
    (void)names(P("d"));  // would be kept for the next, but for the span's end
  }
  add_behind("d/after");
  EXPECT_EQ(names(P("d")), Names({"after", "new", "old", "sealed", "sealed2", "written"})) << "no span, nothing kept";
}

TEST_F(TreeTest, WalkStopsAndReportsErrors) {
  ASSERT_FALSE(MkdirAll(P("a")));
  ASSERT_FALSE(MkdirAll(P("locked")));
  ASSERT_FALSE(WriteFile(P("a/1"), Write::kInPlace, Links::kFollow, ""));
  ASSERT_FALSE(WriteFile(P("a/2"), Write::kInPlace, Links::kFollow, ""));
  ASSERT_FALSE(WriteFile(P("z"), Write::kInPlace, Links::kFollow, ""));
  // SkipDir from a file skips the rest of its directory; SkipAll stops.
  std::vector<std::string> seen;
  Error err = WalkDir(root_, [&](const std::string& path, const DirEntry*, Error) -> Error {
    std::string rel = Rel(root_, path).value;
    seen.push_back(rel);
    if (rel == "a/1") return SkipDir;
    if (rel == "locked") return SkipAll;
    return {};
  });
  EXPECT_FALSE(err);
  EXPECT_EQ(seen, (std::vector<std::string>{".", "a", "a/1", "locked"}));

  Error mine = Error::New("mine");
  EXPECT_EQ(WalkDir(root_, [&](const std::string&, const DirEntry*, Error) { return mine; }), mine);

  Error missing = WalkDir(P("none"), [&](const std::string& path, const DirEntry* e, Error err) {
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(path, P("none"));
    return err;
  });
  EXPECT_TRUE(Is(missing, ErrNotExist));

  if (geteuid() != 0) {  // root reads any directory
    ASSERT_EQ(chmod(P("locked").c_str(), 0), 0);
    int calls = 0;
    Error got;
    // The function swallows the error it is given, so the walk's own result is empty.
    EXPECT_FALSE(WalkDir(P("locked"), [&](const std::string&, const DirEntry*, Error err) -> Error {
      ++calls;
      if (err) got = err;
      return {};
    }));
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(Is(got, ErrPermission));
  }
}

// The names in `dir`, sorted.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> out;
  for (const auto& e : ReadDir(dir).value) out.push_back(e.name);
  return out;
}

TEST_F(TreeTest, WholeDirsAppearOnlyWhenComplete) {
  ASSERT_FALSE(MkdirAll(P("out/old/sub")));
  ASSERT_FALSE(WriteFile(P("out/old/a"), Write::kInPlace, Links::kFollow, "old a"));
  ASSERT_FALSE(WriteFile(P("out/old/sub/stale"), Write::kInPlace, Links::kFollow, "stale"));
  std::vector<std::string> seen;
  Error err = WriteDirsWhole({P("out/new"), P("out/old")}, [&](const std::vector<std::string>& staged) -> Error {
    seen = staged;
    // Written beside the targets, which stay as they were meanwhile.
    for (size_t i = 0; i < staged.size(); ++i) {
      EXPECT_EQ(Dir(staged[i]), P("out"));
      EXPECT_TRUE(Base(staged[i]).starts_with(i == 0 ? ".new.tmp-" : ".old.tmp-")) << staged[i];
      if (Error e = WriteFile(Join(staged[i], "a"), Write::kInPlace, Links::kFollow, "new a")) return e;
    }
    EXPECT_FALSE(Exists(P("out/new")));
    EXPECT_EQ(ReadFile(P("out/old/a")).value, "old a");
    return {};
  });
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(Names(P("out")), (std::vector<std::string>{"new", "old"}));
  EXPECT_EQ(ReadFile(P("out/new/a")).value, "new a");
  // The old folder is replaced, not merged into.
  EXPECT_EQ(Names(P("out/old")), std::vector<std::string>{"a"});
  EXPECT_EQ(ReadFile(P("out/old/a")).value, "new a");
}

TEST_F(TreeTest, WholeDirsLeaveTheOldOnAFailureMidway) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  const std::string old = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(root_.c_str()), 0);
  struct Case {
    const char* name;
    // Run inside the fill; returns its error.
    std::function<Error(const std::vector<std::string>&)> midway;
    bool writers;  // the writer's own failure (ErrStaging), not the fill's
  };
  const Error broke = Error::New("broke");
  const Case cases[] = {
      {"the fill fails after writing", [&](const std::vector<std::string>&) { return broke; }, false},
      // The new folder's path is taken while the fill runs: its rename fails
      // after the first folder was renamed, which is put back.
      {"a rename fails",
       [&](const std::vector<std::string>&) {
         return WriteFile(P("fresh"), Write::kInPlace, Links::kFollow, "in the way");
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(P("fresh"));
    ASSERT_FALSE(MkdirAll("kept"));
    ASSERT_FALSE(WriteFile("kept/a", Write::kInPlace, Links::kFollow, "old a"));
    bool midway = false;
    Error err = WriteDirsWhole({"kept", "fresh"}, [&](const std::vector<std::string>& staged) -> Error {
      for (const auto& dir : staged) {
        if (Error e = MkdirAllNoFollow(Join(dir, "sub"))) return e;
        if (Error e = WriteFile(Join(dir, "sub/b"), Write::kInPlace, Links::kRefuse, "new b")) return e;
        // Removed as a link, the folder it names left alone.
        if (symlink(P("outside").c_str(), Join(dir, "sub/out").c_str()) != 0) return Error::New("symlink");
      }
      midway = true;
      return c.midway(staged);
    });
    EXPECT_TRUE(midway);
    EXPECT_TRUE(err);
    // The callers report the writer's failures; the fill's are its own.
    EXPECT_EQ(Is(err, ErrStaging), c.writers) << err.Message();
    if (!c.writers) {
      EXPECT_EQ(err, broke);
    }
    EXPECT_EQ(Names("kept"), std::vector<std::string>{"a"});
    EXPECT_EQ(ReadFile("kept/a").value, "old a");
    // Nothing of the run is left: no temporary folder, no new one.
    std::vector<std::string> left;
    for (const auto& n : Names(".")) {
      if (n != "kept" && n != "outside" && !(n == "fresh" && !IsDir(n))) left.push_back(n);
    }
    EXPECT_EQ(left, std::vector<std::string>{});
    EXPECT_EQ(Names("outside"), std::vector<std::string>{"theirs"});
  }
  ASSERT_EQ(chdir(old.c_str()), 0);
}

TEST_F(TreeTest, WholeDirsRefuseLinksBeforeMakingAnything) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(MkdirAll(P("repo")));
  ASSERT_FALSE(WriteFile(P("repo/file"), Write::kInPlace, Links::kFollow, "text"));
  ASSERT_EQ(symlink(P("outside").c_str(), P("repo/out").c_str()), 0);
  const std::string old = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(P("repo").c_str()), 0);
  struct Case {
    std::vector<std::string> paths;
    Error want;
  };
  const Case cases[] = {
      // The folder itself, or a directory on the way to it, is a link.
      {{"new", "out"}, ErrSymlink},
      {{"new", "out/gen"}, ErrSymlink},
      {{P("repo/out")}, ErrSymlink},
      {{"new", "missing/gen"}, ErrNotExist},
      {{"file"}, {}},
  };
  for (const auto& c : cases) {
    bool filled = false;
    Error err = WriteDirsWhole(c.paths, [&](const std::vector<std::string>&) -> Error {
      filled = true;
      return {};
    });
    EXPECT_TRUE(err) << c.paths.back();
    EXPECT_TRUE(Is(err, ErrStaging)) << c.paths.back();
    if (c.want) {
      EXPECT_TRUE(Is(err, c.want)) << c.paths.back() << ": " << err.Message();
    }
    EXPECT_FALSE(filled) << c.paths.back();
    EXPECT_EQ(Names("."), (std::vector<std::string>{"file", "out"})) << c.paths.back();
  }
  EXPECT_EQ(ReadFile("file").value, "text");
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_EQ(Names(P("outside")), std::vector<std::string>{"theirs"});
}

// Once the stop has begun (the watcher's thread began it, as an interrupt
// would) no staging folder or file outlives the process: the writer makes
// none when the stop came first, and one being filled when it comes is
// removed by the watcher while the filling thread parks at its next write
// (a file written whole stands on the same list as the folders). The child
// lists what stands in the folder when the watcher would end it.
TEST_F(TreeTest, WholeWritesLeaveNoStagingFolderOrFileToAStop) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    const char* name;
    bool stop_first;  // else the stop begins while the fill writes
    bool file;        // a file written whole, else a folder
  };
  for (const Case c :
       {Case{"the stop began before the writer", true, false}, Case{"the stop began in the fill", false, false},
        Case{"the stop began before a whole file's writer", true, true},
        Case{"the stop began in a whole file's fill", false, true}}) {
    EXPECT_EXIT(
        {
          if (MkdirAll(P("out"))) std::_Exit(1);
          std::atomic<bool> filling{false};
          std::atomic<bool> removed{false};
          std::thread watcher([&] {
            if (!c.stop_first) {
              while (!filling) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            stopping::Begin();
            staging::RemoveAll();
            removed = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            std::string names;
            for (const auto& n : Names(P("out"))) names += n + ";";
            std::fprintf(stderr, "left=[%s]\n", names.c_str());
            std::fflush(stderr);
            std::_Exit(3);
          });
          if (c.stop_first) {
            while (!stopping::Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          }
          if (c.file) {
            (void)WriteFile(P("out/config"), Write::kWhole, Links::kRefuse, [&](int fd) -> Error {
              if (WriteAll(fd, "half") != 0) return Error::New("write");
              filling = true;
              while (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              return WriteFile(P("out/other"), Write::kInPlace, Links::kFollow, "x");
            });
          } else {
            (void)WriteDirsWhole({P("out/gen")}, [&](const std::vector<std::string>& staged) -> Error {
              if (Error e = WriteFile(Join(staged[0], "a"), Write::kInPlace, Links::kFollow, "a")) return e;
              filling = true;
              while (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(1));
              return WriteFile(Join(staged[0], "b"), Write::kInPlace, Links::kFollow, "b");
            });
          }
          std::fprintf(stderr, "the writer returned\n");
          std::_Exit(2);
        },
        testing::ExitedWithCode(3), "left=\\[\\]")
        << c.name;
  }
}

// A killed run's staging folders are removed by the next one: only those of
// the outputs named, and only real folders of the user's own.
TEST_F(TreeTest, StagingLeftoversOfTheOutputsAreRemoved) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(MkdirAll(P("repo/.gen.tmp-abc123/sub")));
  ASSERT_FALSE(WriteFile(P("repo/.gen.tmp-abc123/sub/secret"), Write::kInPlace, Links::kFollow, "x"));
  ASSERT_FALSE(MkdirAll(P("repo/.infra.tmp-0z9y8x")));
  const std::vector<std::string> kept = {
      ".gen.old-abc123",  // an old folder set aside: maybe the only copy
      ".gen.tmp-abc12",   // not a staging name
      ".gen.tmp-ABC123",
      ".gen.tmp-abc1234",
      ".other.tmp-abc123",  // not one of the outputs
      ".gen.tmp-link00",    // a link, whatever it leads to
      ".gen.tmp-file00",    // a file
      "gen",
  };
  for (const auto& n : kept) {
    if (n == ".gen.tmp-link00") {
      ASSERT_EQ(symlink(P("outside").c_str(), P("repo/" + n).c_str()), 0);
    } else if (n == ".gen.tmp-file00") {
      ASSERT_FALSE(WriteFile(P("repo/" + n), Write::kInPlace, Links::kFollow, "x"));
    } else {
      ASSERT_FALSE(MkdirAll(P("repo/" + n)));
    }
  }
  auto [removed, err] =
      staging::RemoveLeftovers(P("repo"), [](std::string_view name) { return name == "gen" || name == "infra"; });
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(removed, (std::vector<std::string>{".gen.tmp-abc123", ".infra.tmp-0z9y8x"}));
  std::vector<std::string> want = kept;
  std::sort(want.begin(), want.end());
  EXPECT_EQ(Names(P("repo")), want);
  EXPECT_EQ(Names(P("outside")), std::vector<std::string>{"theirs"});
}

// A whole write over each kind of entry the working directory may hold:
// what is refused stays as it was, and nothing is left beside it.
TEST_F(TreeTest, WholeFileReplacesOnlyTheUsersRegularFiles) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(MkdirAll(P("repo/dir")));
  ASSERT_FALSE(WriteFile(P("repo/old"), Write::kInPlace, Links::kFollow, "old"));
  ASSERT_EQ(chmod(P("repo/old").c_str(), 0640), 0);
  ASSERT_FALSE(WriteFile(P("repo/secret"), Write::kInPlace, Links::kFollow, "old"));
  ASSERT_FALSE(WriteFile(P("repo/ro"), Write::kInPlace, Links::kFollow, "keep"));
  ASSERT_EQ(chmod(P("repo/ro").c_str(), 0444), 0);
  ASSERT_EQ(symlink(P("outside/theirs").c_str(), P("repo/link").c_str()), 0);
  ASSERT_EQ(symlink(P("outside").c_str(), P("repo/out").c_str()), 0);
  ASSERT_EQ(mkfifo(P("repo/fifo").c_str(), 0644), 0);
  const std::string old = std::filesystem::current_path().string();
  ASSERT_EQ(chdir(P("repo").c_str()), 0);
  const mode_t mask = umask(022);
  struct Case {
    std::string path;
    mode_t mode;
    FileMode how;
    Error want;     // none: written
    unsigned bits;  // the mode it has then
  };
  const Case cases[] = {
      {"old", 0644, FileMode::kKeep, {}, 0640},          {"new", 0666, FileMode::kKeep, {}, 0644},  // less the umask
      {"secret", 0600, FileMode::kExact, {}, 0600},      {"dir/new", 0755, FileMode::kExact, {}, 0755},
      {"link", 0644, FileMode::kKeep, ErrSymlink, 0},    {"out/created", 0644, FileMode::kKeep, ErrSymlink, 0},
      {"fifo", 0644, FileMode::kKeep, ErrNotRegular, 0}, {"dir", 0644, FileMode::kKeep, ErrNotRegular, 0},
      {"ro", 0644, FileMode::kKeep, ErrPermission, 0},   {"missing/x", 0644, FileMode::kKeep, ErrNotExist, 0},
  };
  for (const auto& c : cases) {
    Error err = WriteFile(c.path, Write::kWhole, Links::kRefuse, "new " + c.path, c.mode, c.how);
    if (c.want) {
      EXPECT_TRUE(Is(err, c.want)) << c.path << ": " << err.Message();
      continue;
    }
    ASSERT_FALSE(err) << c.path << ": " << err.Message();
    EXPECT_EQ(ReadFile(c.path).value, "new " + c.path);
    struct stat st {};
    ASSERT_EQ(stat(c.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, c.bits) << c.path;
  }
  EXPECT_EQ(WriteFile("link", Write::kWhole, Links::kRefuse, "x").Message(), "open link: link is a symbolic link");
  // A failing fill leaves the old content, and no staging file.
  Error fill_err = Error::New("the content could not be made");
  EXPECT_EQ(WriteFile("old", Write::kWhole, Links::kRefuse,
                      [&](int fd) { return WriteAll(fd, "half") ? Error() : fill_err; }),
            fill_err);
  EXPECT_EQ(ReadFile("old").value, "new old");
  umask(mask);
  ASSERT_EQ(chdir(old.c_str()), 0);
  EXPECT_EQ(Names(P("repo")), (std::vector<std::string>{"dir", "fifo", "link", "new", "old", "out", "ro", "secret"}));
  EXPECT_EQ(Names(P("repo/dir")), std::vector<std::string>{"new"});
  EXPECT_EQ(ReadFile(P("repo/ro")).value, "keep");
  EXPECT_EQ(Names(P("outside")), std::vector<std::string>{"theirs"});
  EXPECT_EQ(ReadFile(P("outside/theirs")).value, "mine");
}

TEST_F(TreeTest, LinkWholeReplacesWhatStoodThere) {
  ASSERT_FALSE(WriteFile(P("file"), Write::kInPlace, Links::kFollow, "x"));
  ASSERT_EQ(symlink("old-target", P("link").c_str()), 0);
  ASSERT_FALSE(MkdirAll(P("dir")));
  for (const char* name : {"file", "link", "new"}) {
    ASSERT_FALSE(LinkWhole("../up", P(name))) << name;
    char buf[64] = {};
    ASSERT_EQ(readlink(P(name).c_str(), buf, sizeof buf - 1), 5) << name;
    EXPECT_STREQ(buf, "../up");
  }
  EXPECT_TRUE(LinkWhole("t", P("dir")));
  EXPECT_TRUE(IsDir(P("dir")));
  ASSERT_FALSE(RemoveFile(P("link")));
  EXPECT_TRUE(Is(RemoveFile(P("link")), ErrNotExist));
  EXPECT_TRUE(RemoveFile(P("dir")));
  EXPECT_EQ(Names(root_), (std::vector<std::string>{"dir", "file", "new"}));
}

// A run killed while it writes a file (SIGKILL: no time for anything)
// leaves the old file whole and the staging file beside it, which the
// sweep of the next run removes: only such files of the outputs named,
// never a link or a folder of that name.
TEST_F(TreeTest, AKilledWholeWriteLeavesTheOldFileAndAStagingFileTheSweepRemoves) {
  ASSERT_FALSE(MkdirAll(P("repo")));
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(WriteFile(P("repo/config"), Write::kInPlace, Links::kFollow, "old content\n"));
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    (void)WriteFile(P("repo/config"), Write::kWhole, Links::kRefuse, [&](int fd) -> Error {
      (void)WriteAll(fd, "new con");
      (void)WriteAll(ready[1], "x");
      for (;;) pause();
    });
    std::_Exit(2);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(kill(child, SIGKILL), 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  close(ready[0]);
  close(ready[1]);
  EXPECT_EQ(ReadFile(P("repo/config")).value, "old content\n");
  std::vector<std::string> names = Names(P("repo"));
  ASSERT_EQ(names.size(), 2u);
  const std::string left = names[0];
  EXPECT_TRUE(left.starts_with(".config.tmp-")) << left;
  EXPECT_EQ(left.size(), std::string(".config.tmp-").size() + 6);
  // Entries of that form that are not a killed write's.
  ASSERT_EQ(symlink(P("outside/theirs").c_str(), P("repo/.config.tmp-link00").c_str()), 0);
  ASSERT_FALSE(MkdirAll(P("repo/.config.tmp-dir000")));
  ASSERT_FALSE(WriteFile(P("repo/.other.tmp-abc123"), Write::kInPlace, Links::kFollow, "x"));
  auto [folders, ferr] = staging::RemoveLeftovers(P("repo"), [](std::string_view n) { return n == "config"; });
  ASSERT_FALSE(ferr);
  EXPECT_EQ(folders, std::vector<std::string>{".config.tmp-dir000"});
  auto [removed, err] = staging::RemoveLeftovers(
      P("repo"), [](std::string_view n) { return n == "config"; }, staging::Leftover::kFile);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(removed, std::vector<std::string>{left});
  EXPECT_EQ(Names(P("repo")), (std::vector<std::string>{".config.tmp-link00", ".other.tmp-abc123", "config"}));
  EXPECT_EQ(ReadFile(P("outside/theirs")).value, "mine");
  // The sweep never goes through a link to a folder.
  ASSERT_EQ(symlink(P("outside").c_str(), P("repo/linked").c_str()), 0);
  ASSERT_FALSE(WriteFile(P("outside/.theirs.tmp-abc123"), Write::kInPlace, Links::kFollow, "x"));
  EXPECT_TRUE(Is(staging::RemoveLeftovers(
                     P("repo/linked"), [](std::string_view) { return true; }, staging::Leftover::kFile)
                     .err,
                 ErrSymlink));
  EXPECT_TRUE(Exists(P("outside/.theirs.tmp-abc123")));
}

// Once the stop has begun a whole write writes nothing: the caller parks
// before anything is made.
TEST_F(TreeTest, WholeFileWritesNothingOnceTheStopHasBegun) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        std::thread watcher([&] {
          stopping::Begin();
          std::this_thread::sleep_for(std::chrono::milliseconds(300));
          std::string names;
          for (const auto& n : Names(root_)) names += n + ";";
          std::fprintf(stderr, "left=[%s]\n", names.c_str());
          std::fflush(stderr);
          std::_Exit(3);
        });
        while (!stopping::Pending()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        (void)WriteFile(P("config"), Write::kWhole, Links::kRefuse, "new");
        (void)LinkWhole("t", P("link"));
        std::fprintf(stderr, "the writer returned\n");
        std::_Exit(2);
      },
      testing::ExitedWithCode(3), "left=\\[\\]");
}

TEST_F(TreeTest, RemoveAllNoFollowRemovesLinksNotWhatTheyLeadTo) {
  ASSERT_FALSE(MkdirAll(P("outside")));
  ASSERT_FALSE(WriteFile(P("outside/theirs"), Write::kInPlace, Links::kFollow, "mine"));
  ASSERT_FALSE(MkdirAll(P("tree/a/b")));
  ASSERT_FALSE(WriteFile(P("tree/a/b/f"), Write::kInPlace, Links::kFollow, "x"));
  ASSERT_EQ(symlink(P("outside").c_str(), P("tree/a/out").c_str()), 0);
  ASSERT_EQ(symlink(P("outside/theirs").c_str(), P("tree/file").c_str()), 0);
  ASSERT_EQ(symlink(P("outside").c_str(), P("link").c_str()), 0);
  EXPECT_FALSE(RemoveAllNoFollow(P("tree")));
  EXPECT_FALSE(Exists(P("tree")));
  EXPECT_FALSE(RemoveAllNoFollow(P("tree")));
  // A link given itself is removed as a link.
  EXPECT_FALSE(RemoveAllNoFollow(P("link")));
  EXPECT_FALSE(Exists(P("link")));
  EXPECT_EQ(Names(P("outside")), std::vector<std::string>{"theirs"});
  EXPECT_EQ(ReadFile(P("outside/theirs")).value, "mine");
}

}  // namespace
}  // namespace base::files
