/*
 * Runs the real file system, fileUtil, against scratch directories on disk and checks results,
 * modes, error texts and log lines. A typical test fills a TempDir, calls one or two methods and
 * reads the outcome back with plain system calls or std::filesystem, so the code under test does
 * not vouch for itself. The working directory and the umask belong to the whole process; InDir and
 * Umask change them for a scope and put them back, which later tests depend on. Output paths come
 * from Out, since OutputPath has a private constructor. The last test replaces the staging step to
 * check the guard around it.
 */
#include "system/file_util.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"

// The tests reach this tree as zn_embed_system_testdata(). EmbeddedTest spells out its file names
// and contents, so a change to the embedded files has to be matched there.
ZN_EMBEDDED_TREE(system_testdata);

namespace sys {
namespace {

namespace fs = std::filesystem;
using TempDir = base::ScratchDir;
// The writes take their paths from a command's table, which these tests do
// not have.
OutputPath Out(const std::string& path) { return testing::MockFileUtil::Output(path); }
using List = std::vector<std::string>;

// Runs the test body inside a directory and goes back afterwards.
class InDir {
 public:
  // The old directory is read in the initializer, before the body moves away from it. Declare an
  // InDir after its TempDir: destruction runs in reverse, so the process has left the folder
  // before the TempDir is destroyed.
  explicit InDir(const std::string& dir) : old_(fs::current_path()) { fs::current_path(dir); }
  ~InDir() { fs::current_path(old_); }

 private:
  // Absolute, as current_path() returns it, so the way back does not depend on where the test has
  // moved since.
  fs::path old_;
};

// Sets the file-creation mask for a scope, so that modes show as created.
class Umask {
 public:
  // umask() sets the new mask and returns the previous one in a single call. With a mask of 022 a
  // file wrongly created with 0666 would still show 0644 and pass; with 0 the requested bits
  // appear unchanged.
  explicit Umask(mode_t m) : old_(::umask(m)) {}
  ~Umask() { ::umask(old_); }

 private:
  mode_t old_;
};

// Permission bits of the entry itself: lstat does not follow a link. The mask drops the file type,
// so a regular file's 0100644 becomes 0644, and keeps setuid, setgid and sticky. If lstat fails,
// the expectation is recorded and the zeroed struct yields 0.
int ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// Reads through links. A file that cannot be opened gives an empty string rather than an error, so
// a comparison with non-empty text also proves that the file is there.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A logger that writes into a string. The stream is the first member, so it is built before the
// logger that writes to it and destroyed after it. Text accumulates over a whole test, which makes
// the order of calls matter where emptiness is checked.
struct CapturedLog {
  std::ostringstream out;
  qvlog::LoggerPtr logger;
  CapturedLog() {
    qvlog::LoggerOptions o;
    // The low threshold gives the checks for an empty log their meaning: no line was written at
    // error level or at a quieter one.
    o.Level = qvlog::Level::kTrace;
    o.Output = std::make_shared<qvlog::StreamWriter>(out);
    o.DisableTime = true;
    logger = qvlog::New(o);
  }
};

// Each row builds a tree of its own and compares the list in order, so sorting is tested too: "B"
// comes before "a" because 0x42 is less than 0x61. Skip entries are compared as text and drop one
// directory, not what lies below it: skipping "net" leaves "net/vpc". A file name with a trailing
// slash makes a folder.
TEST(ScanTest, FindsConfigurationDirectories) {
  struct Case {
    const char* name;
    List files;
    List skip;
    List exts;
    List want;
  };
  const Case cases[] = {
      {"root and child", {"main.zn", "net/main.zn"}, {}, {".zn"}, {".", "net"}},
      {"skip child", {"main.zn", "net/main.zn"}, {"net"}, {".zn"}, {"."}},
      {"skip root", {"main.zn", "net/main.zn"}, {"."}, {".zn"}, {"net"}},
      {"skip text is not cleaned", {"main.zn", "net/main.zn"}, {"./net"}, {".zn"}, {".", "net"}},
      {"skip keeps sub-directories", {"net/main.zn", "net/vpc/main.zn"}, {"net"}, {".zn"}, {"net/vpc"}},
      {"tool folders by substring",
       {".zarnith/modules/x/main.zn", "_ulv-migrate-configs/main.zn", "a/my.zarnith.old/main.zn", ".git/x/main.zn"},
       {},
       {".zn"},
       {".git/x"}},
      {"extension of the last dot", {"main.zn.json", "notes.txt"}, {}, {".zn"}, {}},
      {"several extensions", {"a/main.zn.json", "b/main.zn", "c/x.ozm"}, {}, {".zn", ".json"}, {"a", "b"}},
      {"a folder named like a file", {"mod.zn/"}, {}, {".zn"}, {}},
      {"byte order", {"b/x.zn", "B/x.zn", "a-b/x.zn", "a/x.zn"}, {}, {".zn"}, {"B", "a", "a-b", "b"}},
      {"empty tree", {}, {}, {".zn"}, {}},
  };
  for (const auto& c : cases) {
    TempDir tmp;
    for (const auto& f : c.files) tmp.Write(f, "x");
    // Scanning "." from inside the tree keeps the expected names short: the root is "." and a
    // child is "net", without the scratch path or a leading "./".
    InDir in(tmp.path());
    fileUtil fu;
    auto [got, err] = fu.ScanForDirectoriesContainingFilesWithExtensions(".", c.skip, c.exts);
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    EXPECT_EQ(got, c.want) << c.name;
  }
}

TEST(ScanTest, RootErrors) {
  TempDir tmp;
  tmp.Write("file.zn", "x");
  fileUtil fu;
  auto [got, err] = fu.ScanForDirectoriesContainingFilesWithExtensions(tmp / "file.zn", {}, {".zn"});
  // The / operator binds before +, so the expected text is the joined path followed by the words.
  EXPECT_EQ(err.Message(), tmp / "file.zn" + " is not a directory");
  EXPECT_TRUE(got.empty());

  auto [got2, err2] = fu.ScanForDirectoriesContainingFilesWithExtensions(tmp / "missing", {}, {".zn"});
  EXPECT_TRUE(base::Is(err2, base::files::ErrNotExist)) << err2.Message();
}

// An error part way discards what was found: the root's own main.zn is readable and matches, yet
// the list comes back empty. Root is skipped because mode 0 does not stop it from reading.
TEST(ScanTest, UnreadableDirectoryEndsTheScan) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every directory";
  TempDir tmp;
  tmp.Write("main.zn", "x");
  tmp.Write("locked/main.zn", "x");
  ::chmod((tmp / "locked").c_str(), 0);
  fileUtil fu;
  // The mode is restored right after this call, before any check, because a folder with mode 0
  // cannot be emptied by an ordinary user when the scratch tree is removed.
  auto [got, err] = fu.ScanForDirectoriesContainingFilesWithExtensions(tmp.path(), {}, {".zn"});
  ::chmod((tmp / "locked").c_str(), 0755);
  EXPECT_TRUE(base::Is(err, base::files::ErrPermission)) << err.Message();
  EXPECT_TRUE(got.empty());
}

// The suffix may hold several dots, which a last-dot extension could not: ".zndeploy.ozm" finds
// the deployment file but not b/other.ozm. The folder x.zn counts as a match here, unlike in the
// root-only lookup of the next test.
TEST(FilesByExtensionTest, FromPathMatchesTheTextEnd) {
  TempDir tmp;
  for (const char* f : {"a/deployment.zndeploy.ozm", "b/other.ozm", "x.zn/", "y/main.zn", "y/main.zn.json"})
    tmp.Write(f, "x");
  InDir in(tmp.path());
  fileUtil fu;
  auto [deploy, err] = fu.GetFilesByExtensionFromPath(".", ".zndeploy.ozm");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(deploy, (List{"a/deployment.zndeploy.ozm"}));
  auto [zn, err2] = fu.GetFilesByExtensionFromPath(".", ".zn");
  ASSERT_FALSE(err2) << err2.Message();
  EXPECT_EQ(zn, (List{"x.zn", "y/main.zn"}));
  auto [none, err3] = fu.GetFilesByExtensionFromPath("missing", ".zn");
  EXPECT_TRUE(base::Is(err3, base::files::ErrNotExist)) << err3.Message();
  EXPECT_TRUE(none.empty());
}

// Three near misses are left out: sub.zn is a folder, c.zn.json has the extension .json, and
// deep/d.zn is one level too low. The files are written b before a but expected sorted. No match
// is an empty list without an error, while a missing directory is an error.
TEST(FilesByExtensionTest, FromRootDirOnly) {
  TempDir tmp;
  for (const char* f : {"dir/b.zn", "dir/a.zn", "dir/sub.zn/", "dir/c.zn.json", "dir/deep/d.zn"}) tmp.Write(f, "x");
  InDir in(tmp.path());
  fileUtil fu;
  auto [got, err] = fu.GetFilesByExtensionFromRootDirOnly("dir", ".zn");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(got, (List{"dir/a.zn", "dir/b.zn"}));
  auto [empty, err2] = fu.GetFilesByExtensionFromRootDirOnly("dir", ".ozm");
  EXPECT_FALSE(err2);
  EXPECT_TRUE(empty.empty());
  auto [missing, err3] = fu.GetFilesByExtensionFromRootDirOnly("nodir", ".zn");
  EXPECT_TRUE(err3);
}

// The mask of 0 is needed for the exact modes below. The order counts as well: plain.zn is first
// created with 0644, then written again as a private file, which must both replace its content and
// narrow it to 0600.
TEST(CreateModesTest, DirectoriesFilesAndPrivateFiles) {
  Umask mask(0);
  TempDir tmp;
  fileUtil fu;
  ASSERT_FALSE(fu.CreateDirectory(tmp / "a/b"));
  EXPECT_EQ(ModeOf(tmp / "a"), 0755);
  EXPECT_EQ(ModeOf(tmp / "a/b"), 0755);
  EXPECT_FALSE(fu.CreateDirectory(tmp / "a/b")) << "an existing directory is fine";

  ASSERT_FALSE(fu.WriteFile(Out(tmp / "plain.zn"), "x = 1\n"));
  EXPECT_EQ(ModeOf(tmp / "plain.zn"), 0644);
  EXPECT_EQ(Slurp(tmp / "plain.zn"), "x = 1\n");

  ASSERT_FALSE(fu.WritePrivateFile(Out(tmp / "vars.zn"), "token = \"s\"\n"));
  EXPECT_EQ(ModeOf(tmp / "vars.zn"), 0600);
  // An existing, readable file is narrowed too.
  ASSERT_FALSE(fu.WritePrivateFile(Out(tmp / "plain.zn"), "secret"));
  EXPECT_EQ(ModeOf(tmp / "plain.zn"), 0600);
  EXPECT_EQ(Slurp(tmp / "plain.zn"), "secret");
}

// The parent folders are missing and neither write creates them, so both calls must return an
// error as well as log.
TEST(CreateModesTest, WriteFailureIsLogged) {
  TempDir tmp;
  CapturedLog log;
  fileUtil fu{log.logger};
  EXPECT_TRUE(fu.WriteFile(Out(tmp / "no/such/dir/f"), "x"));
  EXPECT_TRUE(fu.WritePrivateFile(Out(tmp / "no/such/dir/f"), "x"));
  std::string out = log.out.str();
  EXPECT_NE(out.find("[ERROR] Error writing file: error="), std::string::npos) << out;
}

// The copy is made under "out", which does not exist yet, so missing parents of the destination
// are created too. Link targets are compared as raw text: a relative "run.sh" then leads to the
// copied file, not back to the source.
TEST(CopyTest, CopyDirKeepsModesAndCopiesLinksAsLinks) {
  Umask mask(0);
  TempDir tmp;
  tmp.Write("src/run.sh", "#!/bin/sh\n");
  ::chmod((tmp / "src/run.sh").c_str(), 0750);
  tmp.Write("src/sub/secret.txt", "s");
  ::chmod((tmp / "src/sub/secret.txt").c_str(), 0600);
  ::chmod((tmp / "src/sub").c_str(), 0700);
  fs::create_symlink("run.sh", tmp / "src/to-file");
  fs::create_symlink("sub", tmp / "src/to-dir");
  fs::create_symlink("..", tmp / "src/sub/up");  // would loop if followed
  fs::create_symlink("missing", tmp / "src/dangling");

  fileUtil fu;
  ASSERT_FALSE(fu.CopyDir(tmp / "src", tmp / "out/dst", Links::kKeep)) << "copy";
  EXPECT_EQ(Slurp(tmp / "out/dst/run.sh"), "#!/bin/sh\n");
  EXPECT_EQ(ModeOf(tmp / "out/dst/run.sh"), 0750);
  EXPECT_EQ(ModeOf(tmp / "out/dst/sub"), 0700);
  EXPECT_EQ(ModeOf(tmp / "out/dst/sub/secret.txt"), 0600);
  EXPECT_EQ(ModeOf(tmp / "out/dst"), ModeOf(tmp / "src"));
  for (auto [link, target] : std::vector<std::pair<std::string, std::string>>{
           {"to-file", "run.sh"}, {"to-dir", "sub"}, {"sub/up", ".."}, {"dangling", "missing"}}) {
    // is_symlink looks at the entry itself, so the dangling link passes although its target does
    // not exist.
    fs::path p = fs::path(tmp / "out/dst") / link;
    ASSERT_TRUE(fs::is_symlink(p)) << link;
    EXPECT_EQ(fs::read_symlink(p).string(), target) << link;
  }
}

// The old content is longer than the new on purpose of the check: overwriting in place without
// truncating would leave "new and longer". The destination's 0666 must likewise give way to the
// source's 0640.
TEST(CopyTest, CopyFileOverwritesAndTakesTheSourceMode) {
  Umask mask(0);
  TempDir tmp;
  tmp.Write("a.txt", "new");
  ::chmod((tmp / "a.txt").c_str(), 0640);
  tmp.Write("b.txt", "old and longer");
  ::chmod((tmp / "b.txt").c_str(), 0666);
  fileUtil fu;
  ASSERT_FALSE(fu.CopyFile(tmp / "a.txt", Out(tmp / "b.txt"), Links::kKeep));
  EXPECT_EQ(Slurp(tmp / "b.txt"), "new");
  EXPECT_EQ(ModeOf(tmp / "b.txt"), 0640);

  // A link replaces what stands at the destination by a link.
  fs::create_symlink("a.txt", tmp / "l");
  ASSERT_FALSE(fu.CopyFile(tmp / "l", Out(tmp / "b.txt"), Links::kKeep));
  EXPECT_EQ(fs::read_symlink(tmp / "b.txt").string(), "a.txt");

  EXPECT_TRUE(base::Is(fu.CopyFile(tmp / "missing", Out(tmp / "c.txt"), Links::kKeep), base::files::ErrNotExist));
  // Only regular files are read: a FIFO would block the copy.
  ASSERT_EQ(::mkfifo((tmp / "fifo").c_str(), 0600), 0);
  EXPECT_TRUE(base::Is(fu.CopyFile(tmp / "fifo", Out(tmp / "d.txt"), Links::kKeep), base::files::ErrNotRegular));
}

// A copy by content takes the file a link leads to when it is a regular
// file inside the working directory, and refuses any other link by name
// before it writes anything, whether it copies a tree or the one file.
TEST(CopyTest, ByContentCopiesLinkedFilesAndRefusesOtherLinksByName) {
  Umask mask(0);
  TempDir tmp;
  const std::string outside = tmp.Write("outside/secret.zn", "secret");
  tmp.Write("outside/dir/");
  const std::string wd = tmp / "wd";
  tmp.Write("wd/shared/common.zn", "common");
  tmp.Write("wd/src/real.zn", "real");
  ::chmod((tmp / "wd/src/real.zn").c_str(), 0640);
  // The working directory is wd, not the scratch root, so "outside" is a real sibling beyond the
  // boundary. Link targets resolve from the folder of the link: from wd/src, "../shared/common.zn"
  // stays inside wd, while "../../outside/secret.zn" leaves it.
  InDir in(wd);
  struct Case {
    const char* name;
    // Creates the entry src/l.zn, and whatever else the case needs, after the working directory is
    // set; relative names in it depend on that.
    std::function<void(const fs::path& link)> plant;
    std::string content;  // of the copy; empty: refused with `refusal`
    std::string refusal;
    bool isLink = true;  // the refusal's cause is a link's
  };
  const Case cases[] = {
      {"beside it", [](const fs::path& l) { fs::create_symlink("real.zn", l); }, "real", ""},
      {"elsewhere inside", [](const fs::path& l) { fs::create_symlink("../shared/common.zn", l); }, "common", ""},
      {"outside by its absolute path", [&](const fs::path& l) { fs::create_symlink(outside, l); }, "",
       "src/l.zn is a link to " + outside + ", outside the working directory"},
      {"outside by climbing", [](const fs::path& l) { fs::create_symlink("../../outside/secret.zn", l); }, "",
       "src/l.zn is a link to ../../outside/secret.zn, outside the working directory"},
      {"through a directory link that leaves",
       [&](const fs::path& l) {
         // Two links are planted here. Checking the tree reports src/away, the link that leaves,
         // and not src/l.zn, which merely passes through it.
         fs::create_symlink(tmp / "outside", "src/away");
         fs::create_symlink("away/secret.zn", l);
       },
       "", "src/away is a link to " + (tmp / "outside") + ", outside the working directory"},
      {"up the tree (would loop)", [](const fs::path& l) { fs::create_symlink("..", l); }, "",
       "src/l.zn is a link to .., which is not a regular file"},
      {"to a directory inside", [](const fs::path& l) { fs::create_symlink("../shared", l); }, "",
       "src/l.zn is a link to ../shared, which is not a regular file"},
      {"to nothing", [](const fs::path& l) { fs::create_symlink("missing.zn", l); }, "",
       "src/l.zn is a link to missing.zn, which does not exist"},
      {"to itself", [](const fs::path& l) { fs::create_symlink("l.zn", l); }, "",
       "src/l.zn is a link to l.zn, which leads back to itself"},
      {"a FIFO, no link", [](const fs::path& l) { ASSERT_EQ(::mkfifo(l.c_str(), 0600), 0); }, "",
       "src/l.zn is not a regular file", false},
  };
  fileUtil fu;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one source folder, so the previous copies and planted entries must go first.
    // fs::remove deletes a link and not its target, and an absent path is no error, so shared/ and
    // outside/ survive.
    fs::remove_all("out");
    fs::remove("one.zn");
    for (const char* stale : {"src/l.zn", "src/away"}) fs::remove(stale);
    c.plant("src/l.zn");
    const base::Error check = fu.CheckCopySource("src");
    const base::Error tree = fu.CopyDir("src", "out", Links::kCopyTargets);
    const base::Error one = fu.CopyFile("src/l.zn", Out("one.zn"), Links::kCopyTargets);
    if (c.content.empty()) {
      EXPECT_EQ(check.Message(), c.refusal);
      EXPECT_EQ(tree.Message(), c.refusal);
      EXPECT_TRUE(base::Is(check, c.isLink ? base::files::ErrSymlink : base::files::ErrNotRegular));
      // symlink_status does not follow links, so even a dangling link left at the destination
      // would count as something written.
      EXPECT_FALSE(fs::exists(fs::symlink_status("out"))) << "nothing is written";
      // The message is not compared, since c.refusal describes the tree: in the case with two
      // links it names src/away, not the file copied here.
      EXPECT_TRUE(one) << "the one file is refused too";
      EXPECT_FALSE(fs::exists(fs::symlink_status("one.zn")));
      continue;
    }
    ASSERT_FALSE(check) << check.Message();
    ASSERT_FALSE(tree) << tree.Message();
    ASSERT_FALSE(one) << one.Message();
    for (const char* copy : {"out/l.zn", "one.zn"}) {
      EXPECT_FALSE(fs::is_symlink(copy)) << copy;
      EXPECT_EQ(Slurp(copy), c.content) << copy;
    }
    // canonical() resolves the planted link, so the copy is compared with the mode of the file
    // behind it: 0640 when the link leads to real.zn.
    EXPECT_EQ(ModeOf("out/l.zn"), ModeOf(fs::canonical("src/l.zn").string()));
    EXPECT_EQ(Slurp("out/real.zn"), "real");
    EXPECT_EQ(ModeOf("out/real.zn"), 0640);
  }
  // The last case leaves a FIFO here, which would get the source refused for a reason that has
  // nothing to do with the alias.
  fs::remove("src/l.zn");
  // The source itself may be reached through a link, but only to a place
  // inside the working directory.
  fs::create_symlink("src", "alias");
  EXPECT_FALSE(fu.CheckCopySource("alias"));
  fs::create_symlink(tmp / "outside/dir", "far");
  EXPECT_EQ(fu.CheckCopySource("far").Message(), "far lies outside the working directory");
  EXPECT_EQ(fu.CopyDir("far", "out2", Links::kCopyTargets).Message(), "far lies outside the working directory");
  EXPECT_FALSE(fs::exists("out2"));
}

// The destination is created first because the copy expects it to exist. Copying "." includes the
// dot file, and with the mask at 0 the folders show 0755 and the files 0644.
TEST(EmbeddedTest, CopiesTheWholeTreeWithFixedModes) {
  Umask mask(0);
  TempDir tmp;
  fileUtil fu;
  ASSERT_FALSE(fu.CreateDirectory(tmp / "out"));
  ASSERT_FALSE(fu.CopyDirFromEmbeddedFs(zn_embed_system_testdata(), ".", tmp / "out"));
  EXPECT_EQ(Slurp(tmp / "out/a.txt"), "top\n");
  EXPECT_EQ(Slurp(tmp / "out/.hidden"), "hidden\n");
  EXPECT_EQ(Slurp(tmp / "out/sub/b.zn"), "b = 1\n");
  EXPECT_EQ(Slurp(tmp / "out/sub/deeper/c.txt"), "c\n");
  EXPECT_EQ(ModeOf(tmp / "out/sub"), 0755);
  EXPECT_EQ(ModeOf(tmp / "out/sub/deeper"), 0755);
  EXPECT_EQ(ModeOf(tmp / "out/sub/b.zn"), 0644);

  // One folder only, into another place.
  ASSERT_FALSE(fu.CreateDirectory(tmp / "only"));
  // The contents of "sub" land directly in the destination, without its own name: sub/deeper/c.txt
  // becomes only/deeper/c.txt.
  ASSERT_FALSE(fu.CopyDirFromEmbeddedFs(zn_embed_system_testdata(), "sub", tmp / "only"));
  EXPECT_EQ(Slurp(tmp / "only/deeper/c.txt"), "c\n");
  EXPECT_FALSE(fs::exists(tmp / "only/a.txt"));
}

TEST(EmbeddedTest, ErrorTexts) {
  TempDir tmp;
  fileUtil fu;
  const auto& tree = zn_embed_system_testdata();
  struct Case {
    const char* name;
    base::Error err;
    std::string prefix;
  };
  // The calls run while the table is being built, so the errors are already fixed when the loop
  // starts. The first one names .hidden because that is the entry the copy reaches first. Prefixes
  // are compared, leaving the text of the underlying cause free to differ.
  const Case cases[] = {
      {"destination missing", fu.CopyDirFromEmbeddedFs(tree, ".", tmp / "missing"),
       "failed to create destination file: open " + tmp / "missing/.hidden"},
      {"folder missing", fu.CopyDirFromEmbeddedFs(tree, "nope", tmp.path()), "failed to read directory: "},
      {"file missing", fu.CopyFileFromEmbeddedFs(tree, "nope.txt", tmp / "x"), "failed to open embedded file: "},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(c.err) << c.name;
    EXPECT_TRUE(c.err.Message().starts_with(c.prefix)) << c.name << ": " << c.err.Message();
    EXPECT_TRUE(c.err.Cause()) << c.name << ": the cause stays testable";
  }
  EXPECT_FALSE(fs::exists(tmp / "missing"));
}

// The log is never cleared, so the calls that must stay silent come before the first one that
// logs. Moving the DirectoryExists check on the missing path further up would break the checks for
// an empty log.
TEST(PredicatesTest, ExistenceChecksAndTheirLogLines) {
  TempDir tmp;
  tmp.Write("f.txt", "x");
  CapturedLog log;
  fileUtil fu{log.logger};
  EXPECT_TRUE(fu.DirectoryExists(tmp.path()));
  EXPECT_FALSE(fu.DirectoryExists(tmp / "f.txt"));
  EXPECT_TRUE(fu.FileExists(tmp / "f.txt"));
  EXPECT_TRUE(fu.FileExists(tmp.path()));
  EXPECT_EQ(log.out.str(), "");

  EXPECT_FALSE(fu.FileExists(tmp / "missing"));
  EXPECT_EQ(log.out.str(), "") << "a missing file is not worth a log line";
  EXPECT_FALSE(fu.DirectoryExists(tmp / "missing"));
  EXPECT_NE(log.out.str().find("[ERROR] Error checking directory: stat " + tmp / "missing"), std::string::npos)
      << log.out.str();

  // A path below a regular file fails with "not a directory" instead of "no such file", so it is
  // reported, unlike the plain missing path above.
  EXPECT_FALSE(fu.FileExists(tmp / "f.txt/below"));  // not a directory: another failure
  EXPECT_NE(log.out.str().find("Error checking file existence: filePath="), std::string::npos) << log.out.str();

  EXPECT_TRUE(fu.CommandExists("sh"));
  EXPECT_FALSE(fu.CommandExists("zn-no-such-command"));
  EXPECT_NE(log.out.str().find("zn-no-such-command command not found exec: "), std::string::npos) << log.out.str();
}

TEST(ModuleSourceTest, IsLocal) {
  struct Case {
    const char* path;
    bool want;
  };
  // What counts is whether the path climbs above its start at the end of the walk: "a/./.."
  // returns to "." and is local, "a/../../b" goes one level higher and is not. "..x" is an
  // ordinary name that happens to begin with two dots.
  const Case cases[] = {
      {"", false},     {"/abs/mod", false}, {".", true},   {"./a", true},     {"a/../../b", false}, {"..", false},
      {"../x", false}, {"./../x", false},   {"a/b", true}, {"..x/mod", true}, {"a/./..", true},
  };
  fileUtil fu;
  for (const auto& c : cases) EXPECT_EQ(fu.IsLocalModuleSourceInsideCurrentWorkingDir(c.path), c.want) << c.path;
}

// The source is cleaned before its first part is taken: "./a/../b/c" becomes "b/c" and gives "b",
// not "a". None of these folders is created by the test.
TEST(ModuleSourceTest, FirstFolderBelowTheWorkingDirectory) {
  struct Case {
    const char* source;
    const char* want;
  };
  const Case cases[] = {
      {"./modules/vpc", "modules"}, {".", "."}, {"mod", "mod"}, {"../other/x", ".."}, {"./a/../b/c", "b"},
  };
  fileUtil fu;
  for (const auto& c : cases) {
    auto [got, err] = fu.GetFolderNameFromLocalModuleSourceInsideRootDir("/w", c.source);
    ASSERT_FALSE(err) << c.source;
    EXPECT_EQ(got, c.want) << c.source;
  }
}

TEST(DecodeOzmFileTest, ReportsTheDecoderDiagnostics) {
  struct Rec {
    std::string Name;
    ZN_FIELDS(Rec, ZN_FIELD(Name, "ozm:\"name\""))
  };
  TempDir tmp;
  fileUtil fu;
  Rec r;
  // Passing a pointer selects the template overload, which wraps the record in a base::Ref. It is
  // visible on fileUtil through the using-declaration there; the override alone would hide it.
  base::Error err = fu.DecodeOzmFile(tmp / "missing.ozm", &r);
  ASSERT_TRUE(err);
  EXPECT_NE(err.Message().find("Configuration file not found"), std::string::npos) << err.Message();
}

TEST(DirectoriesTest, WorkingDirectory) {
  TempDir tmp;
  fileUtil fu;
  {
    InDir in(tmp.path());
    auto [wd, err] = fu.GetCurrentWorkingDirectory();
    ASSERT_FALSE(err);
    // Both sides are made canonical because the scratch path may run through a link, while the
    // system can report the resolved directory.
    EXPECT_EQ(fs::canonical(wd), fs::canonical(tmp.path()));
  }
  fs::path before = fs::current_path();
  ASSERT_FALSE(fu.ChangeDirectory(tmp.path()));
  EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(tmp.path()));
  // ChangeDirectory has no guard to undo it, so the test goes back by hand before the scratch
  // directory is destroyed and later tests run.
  fs::current_path(before);
  EXPECT_TRUE(base::Is(fu.ChangeDirectory(tmp / "missing"), base::files::ErrNotExist));
}

}  // namespace
}  // namespace sys

namespace sys {
namespace {

// A file system that hands the writer another folder than the staging one
// of its output: the writer would write where the leftover sweep never looks.
TEST(WriteDirectoriesWholeTest, AFolderOtherThanTheOutputsStagingIsAProgrammingError) {
  // Overrides just the staging step and hands `fill` a path chosen by the test, creating nothing.
  // The check under test sits in the non-virtual WriteDirectoriesWhole, which wraps the caller's
  // function before this override sees it.
  struct Elsewhere : fileUtil {
    std::string given;
    base::Error StageDirectoriesWhole(const std::vector<std::string>&, const FillStaged& fill) override {
      return fill({given});
    }
  };
  // The second row has a proper staging name but in another folder, so the location must match as
  // well as the name. The third lies beside "gen", and the fourth is the output itself, as a fake
  // that fills in place would give.
  const struct {
    const char* given;
    bool refused;
  } cases[] = {{"/etc/gen", true}, {"other/.gen.tmp-abc123", true}, {".gen.tmp-abc123", false}, {"gen", false}};
  for (const auto& c : cases) {
    Elsewhere fu;
    fu.given = c.given;
    auto write = [&] {
      (void)fu.WriteDirectoriesWhole({Out("gen")}, [](const std::vector<OutputPath>&) { return base::Error(); });
      // Reached when the folder is accepted. EXPECT_EXIT needs the statement to end its process,
      // and the code 0 sets this apart from the 2 of a programming error.
      std::exit(0);
    };
    if (c.refused) {
      // The statement runs in a child process, so the exit does not end the test program.
      EXPECT_EXIT(write(), ::testing::ExitedWithCode(2), "no staging folder of the output gen") << c.given;
    } else {
      EXPECT_EXIT(write(), ::testing::ExitedWithCode(0), "") << c.given;
    }
  }
}

}  // namespace
}  // namespace sys
