/*
 * Runs zarnithFileOpsImpl on real files, so reading, parsing and writing are checked together. The
 * tests of back ends use fixtures under testdata/backends, named relative to the directory the
 * process starts in; the others fill a scratch directory of their own. Ops builds the object under
 * test, and Out makes the OutputPath that the two editing methods take. The fixture class near the
 * end changes the working directory of the whole process and puts it back, which the relative
 * testdata paths depend on.
 */
#include "helper/config_file_ops.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "cli_errors/cli_errors.h"
#include "libs/base/os/files.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "system/testing/mocks.h"

namespace helper {
namespace {

using TempDir = base::ScratchDir;
// The files written are outputs of a command's table, which these tests do
// not have.
sys::OutputPath Out(const std::string& path) { return sys::testing::MockFileUtil::Output(path); }

// Sets only the file access, and uses the real one; ui stays a null pointer, so a tested path that
// comes to use it needs it set here first.
zarnithFileOpsImpl Ops() {
  zarnithFileOpsImpl ops;
  ops.fileUtil = std::make_shared<sys::fileUtil>();
  return ops;
}

TEST(GetBackendFromASingleDir, Kinds) {
  struct Case {
    std::vector<std::string> files;  // under testdata/backends
    std::string kind;
    std::string file;
    // Empty when a back end is expected; the error checks are then skipped.
    std::string err_type;
    std::string err_details;
  };
  const std::string kDir = "testdata/backends/";
  // The order of the files decides: none.zn declares no back end, so the search goes on and
  // settles on local.zn. With remote.zn first the directory is refused, though local.zn follows,
  // and a file that cannot be read or parsed ends the search in the same way.
  const Case cases[] = {
      {{"local.zn"}, "local", kDir + "local.zn", "", ""},
      {{"none.zn", "local.zn", "remote.zn"}, "local", kDir + "local.zn", "", ""},
      {{"remote.zn", "local.zn"},
       "",
       "",
       "zarnith backend is not supported for migration",
       "The backend remote found in file: " + kDir + "remote.zn is not supported"},
      {{"cloud_backend.zn"},
       "",
       "",
       "zarnith backend is not supported for migration",
       "The backend cloud found in file: " + kDir + "cloud_backend.zn is not supported"},
      {{"empty.zn"},
       "",
       "",
       "zarnith backend is not supported for migration",
       "The backend \"\"(empty) found in file: " + kDir + "empty.zn is not supported"},
      // A cloud block is no back end, nor is one in a second zarnith block.
      {{"cloud.zn", "second.zn"},
       "",
       "",
       "no backend block",
       "No backend found in the zarnith files in directory: backends"},
      // Files below the directory do not count.
      {{"sub/deep.zn"}, "", "", "no backend block", "No backend found in the zarnith files in directory: backends"},
      {{"missing.zn", "local.zn"}, "", "", "error reading zarnith file", ""},
      {{"bad.zn", "local.zn"}, "", "", "error parsing zarnith file", ""},
  };
  auto ops = Ops();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.files[0]);
    std::vector<std::string> paths;
    for (const auto& f : c.files) paths.push_back(kDir + f);
    // The directory is given relative to the root, while the file paths carry the root as well:
    // testdata and backends together must match the folder of testdata/backends/local.zn.
    DirBackend got = ops.GetBackendFromASingleDir("testdata", "backends", paths);
    EXPECT_EQ(got.kind, c.kind);
    EXPECT_EQ(got.file, c.file);
    if (c.err_type.empty()) {
      EXPECT_FALSE(got.err.has_value());
      continue;
    }
    ASSERT_TRUE(got.err.has_value());
    EXPECT_EQ(got.err->ErrType.Text(), c.err_type);
    if (!c.err_details.empty()) {
      EXPECT_EQ(got.err->ErrDetails, c.err_details);
    }
  }
}

TEST(GetBackendFromASingleDir, ReadAndParseDetails) {
  auto ops = Ops();
  DirBackend r = ops.GetBackendFromASingleDir("testdata", "backends", {"testdata/backends/missing.zn"});
  ASSERT_TRUE(r.err.has_value());
  EXPECT_TRUE(r.err->ErrType == cli_errors::ErrReadZarnithFile);
  // Only the start is compared; the cause of the failed read follows it.
  EXPECT_TRUE(r.err->ErrDetails.starts_with("Error reading file: testdata/backends/missing.zn, err: "))
      << r.err->ErrDetails;
  DirBackend p = ops.GetBackendFromASingleDir("testdata", "backends", {"testdata/backends/bad.zn"});
  ASSERT_TRUE(p.err.has_value());
  EXPECT_TRUE(p.err->ErrType == cli_errors::ErrParseZarnithFile);
  EXPECT_TRUE(p.err->ErrDetails.starts_with("Error parsing file: testdata/backends/bad.zn, err: "))
      << p.err->ErrDetails;
  EXPECT_TRUE(p.err->ErrDetails.ends_with("\n"));
}

TEST(GetBackendFromASingleDir, RootDirectoryItself) {
  TempDir d;
  d.Write("main.zn", "zarnith {\n  backend \"local\" {}\n}\n");
  d.Write("net/main.zn", "zarnith {\n  backend \"s3\" {}\n}\n");
  auto ops = Ops();
  // The nested file comes first: were it taken as lying in ".", its s3 back end would decide the
  // result instead of the local one.
  DirBackend r = ops.GetBackendFromASingleDir(d.path(), ".", {d / "net/main.zn", d / "main.zn"});
  EXPECT_FALSE(r.err.has_value());
  EXPECT_EQ(r.kind, "local");
  EXPECT_EQ(r.file, d / "main.zn");
}

TEST(FindAnyBackendBlock, SearchesEveryZarnithBlock) {
  struct Case {
    std::string file;
    std::vector<std::string> kinds;
    std::string want_type;  // empty: not found
  };
  // The search for a directory's back end finds nothing in second.zn, but this one gets to the
  // cloud block there. cloud_labelled.zn yields nothing because only blocks without labels count.
  const Case cases[] = {
      {"cloud.zn", {"cloud"}, "cloud"},  {"cloud_labelled.zn", {"cloud"}, ""},
      {"second.zn", {"cloud"}, "cloud"}, {"second.zn", {"backend"}, ""},  // a backend block has a label
      {"local.zn", {"cloud"}, ""},       {"none.zn", {"cloud"}, ""},
  };
  auto ops = Ops();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file);
    auto [found, err] = ops.FindAnyBackendBlockFromListOfSupportedBackends("testdata/backends/" + c.file, c.kinds);
    // Finding no block is a normal result, not an error, so this holds for the rows with an empty
    // want_type too.
    ASSERT_TRUE(err.ok()) << err.Message();
    EXPECT_EQ(found.found, !c.want_type.empty());
    if (found.found) {
      EXPECT_EQ(found.block->Type(), c.want_type);
      ASSERT_TRUE(found.file);
    }
  }
  // The block belongs to the file's tree: an edit shows in the file.
  auto [found, err] = ops.FindAnyBackendBlockFromListOfSupportedBackends("testdata/backends/cloud.zn", {"cloud"});
  ASSERT_TRUE(found.found);
  (void)found.block->Body()->SetAttributeValue("hostname", dynval::StringVal("h.example"));
  // The five spaces before the equals sign are compared as well, so the check rests on the
  // attribute's layout and not just on its value.
  EXPECT_NE(found.file->Bytes().find("hostname     = \"h.example\""), std::string::npos) << found.file->Bytes();
}

TEST(FindAnyBackendBlock, Failures) {
  auto ops = Ops();
  auto [r, err] = ops.FindAnyBackendBlockFromListOfSupportedBackends("testdata/backends/missing.zn", {"cloud"});
  EXPECT_FALSE(err.ok());
  // The cause stays in the error chain, so a caller can tell that the file is missing.
  EXPECT_TRUE(base::Is(err, base::files::ErrNotExist));
  auto [p, perr] = ops.FindAnyBackendBlockFromListOfSupportedBackends("testdata/backends/bad.zn", {"cloud"});
  ASSERT_FALSE(perr.ok());
  EXPECT_TRUE(perr.Message().starts_with("error parsing OZM: ")) << perr.Message();
}

TEST(GetAllVariablesBlockFromSingleFile, ByName) {
  TempDir d;
  d.Write("v.zn",
          "variable \"a\" {}\nvariable \"b\" {\n  default = 1\n}\nvariable \"a\" {\n  default = 2\n}\n"
          "resource \"x\" \"y\" {}\n");
  d.Write("two.zn", "variable \"a\" \"b\" {}\n");
  d.Write("bad.zn", "variable \"a\" {\n");
  auto ops = Ops();
  auto [blocks, err] = ops.GetAllVariablesBlockFromSingleFile(d / "v.zn");
  ASSERT_TRUE(err.ok()) << err.Message();
  // Three variable blocks and a resource leave two entries: the resource is passed over, and the
  // two blocks named a share one key.
  ASSERT_EQ(blocks.size(), 2u);
  EXPECT_EQ(blocks.at("a")->DefRange.Start.Line, 5);  // the later one
  // two.zn is well formed but its block has two labels; bad.zn lacks its closing brace. Both give
  // the same message.
  for (const char* f : {"two.zn", "bad.zn"}) {
    auto [none, ferr] = ops.GetAllVariablesBlockFromSingleFile(d / f);
    ASSERT_FALSE(ferr.ok()) << f;
    EXPECT_EQ(ferr.Message(), "error parsing OZM content");
  }
  // A file that cannot be read says why; one that never ends is not waited
  // on or read.
  ASSERT_EQ(symlink("/dev/zero", (d / "zero.zn").c_str()), 0);
  // Nothing writes to this pipe, so a plain open for reading would block the test for good.
  ASSERT_EQ(mkfifo((d / "fifo.zn").c_str(), 0644), 0);
  const std::pair<const char*, const char*> unreadable[] = {
      {"missing.zn", "could not be read."},
      {"zero.zn", "could not be read: not a regular file."},
      {"fifo.zn", "could not be read: not a regular file."},
  };
  for (const auto& [f, why] : unreadable) {
    auto [none, ferr] = ops.GetAllVariablesBlockFromSingleFile(d / f);
    ASSERT_FALSE(ferr.ok()) << f;
    EXPECT_TRUE(ferr.Message().starts_with("error reading OZM content: ")) << ferr.Message();
    // The quote closes the path inside the message; the scratch directory in front of the file
    // name is left out of the comparison.
    EXPECT_TRUE(ferr.Message().ends_with(std::string(f) + "\" " + why)) << ferr.Message();
  }
}

TEST(InspectZarnithConfig, ErrorsFailWarningsDoNot) {
  TempDir d;
  d.Write("ok/main.zn", "variable \"a\" {}\n");
  auto ops = Ops();
  auto [mod, err] = ops.InspectZarnithConfig(d / "ok");
  ASSERT_TRUE(err.ok()) << err.Message();
  EXPECT_EQ(mod->Variables.count("a"), 1u);
  auto [none, merr] = ops.InspectZarnithConfig(d / "missing");
  ASSERT_FALSE(merr.ok());
  EXPECT_EQ(merr.Message(), "failed to load module: Failed to read directory: Directory " + (d / "missing") +
                                " does not exist or cannot be read.");
}

TEST(SetOverrideFlagInVariablesWorkspaces, MarksNamedEntries) {
  TempDir d;
  d.Write("variables.zn", R"(variable "workspaces" {
  default = {
    one = { name = "a", token = "t1" }
    two = { name = "b" }
  }
}
variable "other" {
  default = { x = { name = "a" } }
}
)");
  ::chmod((d / "variables.zn").c_str(), 0644);
  auto ops = Ops();
  // Entries are matched by their name attribute, not by their key: "a" picks the entry under the
  // key one.
  ASSERT_TRUE(ops.SetOverrideFlagInVariablesWorkspaces(Out(d / "variables.zn"), {"a"}).ok());
  auto [text, err] = base::files::ReadFile(d / "variables.zn");
  ASSERT_TRUE(err.ok());
  size_t one = text.find("one = {");
  size_t two = text.find("two = {");
  ASSERT_NE(one, std::string::npos) << text;
  ASSERT_NE(two, std::string::npos) << text;
  size_t marked = text.find("override = true");
  EXPECT_GT(marked, one) << text;
  // A place between the two keys puts the flag inside the first entry. A missing flag fails here
  // too, since npos is larger than any position.
  EXPECT_LT(marked, two) << text;
  EXPECT_EQ(text.find("override", marked + 1), std::string::npos) << text;  // "two" and "other" untouched
  EXPECT_NE(text.find("x = { name = \"a\" }"), std::string::npos) << text;
  struct stat st {};
  ASSERT_EQ(::stat((d / "variables.zn").c_str(), &st), 0);
  // The file was set to 0644 above, so 0600 shows that the rewrite narrowed the mode rather than
  // kept it.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // it holds variable values

  d.Write("bad.zn", "variable \"workspaces\" {\n");
  EXPECT_FALSE(ops.SetOverrideFlagInVariablesWorkspaces(Out(d / "bad.zn"), {"a"}).ok());
}

// Makes a scratch directory the working directory, for the relative _ulv-migrate-configs paths.
// gtest calls TearDown before it destroys the fixture, so the process has left the directory
// before dir_ is destroyed.
class InWorkingDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // Must be taken before the change below, or TearDown would return to the scratch directory.
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_.path());
  }
  void TearDown() override { std::filesystem::current_path(old_); }
  TempDir dir_;
  std::filesystem::path old_;
};

TEST_F(InWorkingDir, UpdateOutputWithSkippedDirs) {
  auto ops = Ops();
  EXPECT_FALSE(ops.UpdateOutputWithSkippedDirs(Out("_ulv-migrate-configs/output.zn"), {"a"}).ok());  // no output.zn yet
  dir_.Write("_ulv-migrate-configs/output.zn", "output \"x\" {\n  value = 1\n}\n");
  ASSERT_TRUE(ops.UpdateOutputWithSkippedDirs(Out("_ulv-migrate-configs/output.zn"), {"a", "b"}).ok());
  auto [text, err] = base::files::ReadFile("_ulv-migrate-configs/output.zn");
  ASSERT_TRUE(err.ok());
  // The output holds the number of skipped directories, 2 for a and b, not their names, and goes
  // after the block already there.
  EXPECT_EQ(text, "output \"x\" {\n  value = 1\n}\noutput \"count_dir_skipped\" {\n  value = 2\n}\n");
}

}  // namespace
}  // namespace helper
