// The steps of `prepare` over fake services: the message convention, the
// ignore file, the parallel examination and the migration branch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "cli_errors/cli_errors.h"
#include "commands/prepare/prepare.h"
#include "commands/prepare/testing/fakes.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/os/testing/scoped_cwd.h"
#include "libs/zne/variables.h"
#include "util/git/askpass.h"
#include "util/ui/testing/recording_ui.h"

namespace prepare {
namespace {

using testing::FakeFiles;
using testing::FakeProject;
using ui::testing::RecordingUi;
using testing::ScriptedYesNo;

// Holds a PrepCmdHelper wired to fakes and keeps its own handle on each fake, so a test can script
// the input before a call and read back what was shown, logged or asked afterwards. A test builds
// a new Rig for each case, so no output carries over between cases. gitOps and maxParallel are not
// set here: the branch tests put a FakeGit into h.gitOps themselves, and tests that depend on the
// degree of parallelism set maxParallel.
struct Rig {
  std::shared_ptr<RecordingUi> ui = std::make_shared<RecordingUi>();
  std::shared_ptr<ScriptedYesNo> yn = std::make_shared<ScriptedYesNo>();
  std::shared_ptr<base::testing::StringWriter> log = std::make_shared<base::testing::StringWriter>();
  std::shared_ptr<FakeFiles> files = std::make_shared<FakeFiles>();
  std::shared_ptr<FakeProject> project = std::make_shared<FakeProject>();
  PrepCmdHelper h;
  std::ostringstream tables;

  // The same directory goes to the file fake and the project fake, so both agree on where the
  // command runs. With the default, "/src/repo", a result for the directory "." can be recognised
  // in the tables by the name "repo".
  explicit Rig(std::string cwd = "/src/repo") {
    files->cwd = cwd;
    project->cwd = cwd;
    h.animation = std::make_shared<testing::NullAnimation>();
    h.ui = ui;
    h.ynUtil = yn;
    h.logger = testing::NewCapturingLogger(log);
    h.fileUtil = files;
    // One fake stands behind three interfaces, so the directories a test puts into project->dirs
    // supply the tool runs, the configuration files and the variables alike, and cannot disagree
    // with each other.
    h.znOps = project;
    h.znFileOps = project;
    h.znVariableOps = project;
    // The printer gets the address of this Rig's own stream. A Rig should therefore stay where it
    // was built, since a moved one would hold a printer that still writes to the old object's
    // stream.
    h.tables = ui::NewTablePrinter(&tables);
  }
};

// Checks where the two halves of a message go. An error reaches the screen as written and a
// warning with its first letter raised, while the log gets lower case: "Zarnith not FOUND" is
// logged as "zarnith not found", and "the tree is dirty" is shown as "The tree is dirty". The
// remedy is a separate output. At info level the message itself is dropped and the remedy alone is
// shown, and an error with an empty message likewise leaves just its remedy.
TEST(MessageConvention, LevelsAndRemedies) {
  struct Case {
    qvlog::Level level;
    std::string message, remedy;
    std::string want_kind, want_screen;  // empty kind: nothing shown
    std::string want_log;                // empty: nothing logged
    bool remedy_line;
  };
  const Case cases[] = {
      {qvlog::Level::kError, "Zarnith not FOUND", "Install it.", "error", "Zarnith not FOUND\n", "zarnith not found",
       true},
      {qvlog::Level::kWarn, "the tree is dirty", "", "warn", "The tree is dirty\n", "the tree is dirty", false},
      {qvlog::Level::kInfo, "quiet", "Still said.", "", "", "", true},
      {qvlog::Level::kError, "", "Only advice.", "", "", "", true},
  };
  // Screen texts are compared whole, so colour codes around them would make the comparisons fail.
  ui::SetColorEnabled(false);
  for (const auto& c : cases) {
    Rig r;
    // A warning goes through the reporter's Warn, the rest through the report.
    if (c.level == qvlog::Level::kWarn) {
      r.h.Report().Warn(c.message, {c.remedy});
    } else if (c.level == qvlog::Level::kError) {
      r.h.logAndDisplayMsg(c.message, c.remedy, qvlog::Level::kError);
    } else {
      r.h.logAndDisplayMsg(c.message, c.remedy, qvlog::Level::kInfo);
    }
    // The remedy is recorded in the same list of lines but under another kind, so the filter on
    // the "error: " and "warn: " prefixes keeps it out. Comparing the whole list afterwards also
    // catches a message that is shown twice.
    std::vector<std::string> shown;
    for (const auto& l : r.ui->lines) {
      if (l.starts_with("error: ") || l.starts_with("warn: ")) shown.push_back(l);
    }
    if (c.want_kind.empty()) {
      EXPECT_TRUE(shown.empty()) << c.message;
    } else {
      EXPECT_EQ(shown, std::vector<std::string>{c.want_kind + ": " + c.want_screen}) << c.message;
    }
    const std::string log = r.log->Text();
    if (!c.want_log.empty()) {
      EXPECT_NE(log.find(c.want_log), std::string::npos) << log;
    }
    if (c.level == qvlog::Level::kInfo) {
      EXPECT_EQ(log, "") << c.message;
    }
    // A shown remedy ends with an empty line, hence the two line feeds. With no remedy the output
    // must be entirely empty, without a stray blank line.
    EXPECT_EQ(r.ui->Text("output"), c.remedy_line ? c.remedy + "\n\n" : "") << c.message;
  }
}

// The ignore file: the lines missing from a file's text.
TEST(GitIgnore, MissingLines) {
  const auto& all = kGitIgnoreLines;
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> want;
  };
  // Builds a file that has every wanted line but in reverse order, indented by three spaces and
  // ended by a tab and CRLF. Nothing may be reported missing, so the comparison has to ignore
  // order and the white space at both ends of a line.
  std::string every;
  for (auto it = all.rbegin(); it != all.rend(); ++it) every += "   " + *it + "\t\r\n";
  std::string but_last;
  // The bound is written as i + 1 < size rather than i < size - 1, because the size is unsigned
  // and the subtraction would wrap around for an empty list.
  for (size_t i = 0; i + 1 < all.size(); ++i) but_last += all[i] + "\n";
  const Case cases[] = {
      {"empty", "", all},
      {"all, reordered, indented, CRLF", every, {}},
      {"all but the re-inclusion", but_last, {all.back()}},
      {"the directory without its slash",
       "_ulv-migrate-configs\n_ulv-migrate-configs-*\n",
       {all[0], all[1], all[2], all[3], all[4], all[5], all[6]}},
      {"a commented line does not count", "# *.znstate\n", all},
      // An earlier run excluded the directory itself, which keeps the state
      // file out whatever follows; the content line is added.
      {"an earlier run's directory line", std::string("_ulv-migrate-configs/\n") + all[0] + "\n" + all[1] + "\n" +
           all[2] + "\n" + all[3] + "\n" + all[5] + "\n" + all[6] + "\n",
       {all[4]}},
  };
  // The vectors are compared element by element, so the missing lines must also come back in the
  // order of kGitIgnoreLines, whatever the order in the file.
  for (const auto& c : cases) EXPECT_EQ(MissingGitIgnoreLines(c.content), c.want) << c.name;
}

// A fresh directory that lives as long as the object and is removed with its contents at the end
// of the scope. Objects that use the directory should be declared after it, so that they are
// destroyed before it is deleted.
class TempDir {
 public:
  TempDir() {
    // mkdtemp replaces the six X characters in the buffer it is given and returns a pointer into
    // that same buffer. The template must therefore be a writable string, and the result is copied
    // into path before the local goes out of scope.
    std::string tmpl = (std::filesystem::temp_directory_path() / "prepare_test_XXXXXX").string();
    path = ::mkdtemp(tmpl.data());
  }
  ~TempDir() { (void)std::system(("rm -rf '" + path + "'").c_str()); }
  std::string path;
};

// Reads the bytes untranslated, so line ends are compared exactly as written. A file that cannot
// be opened gives an empty string, which then fails the comparison with a non-empty expectation
// instead of raising an error here.
std::string Slurp(const std::string& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Runs the update against a real file and then runs it again. In the second case the file ends in
// "*.znstate" without a line feed. That still counts as a line, so kGitIgnoreLines[2] is absent
// from the lines to append, as is [0], which the file also has.
TEST(GitIgnore, UpdateAppendsOnceUnderTheMarker) {
  struct Case {
    const char* name;
    std::optional<std::string> before;
    std::string want_prefix;  // what precedes the marker's empty line
    std::vector<std::string> appended;
  };
  const Case cases[] = {
      {"no file", std::nullopt, "", kGitIgnoreLines},
      {"last line without line feed",
       std::string("node_modules/\n") + kGitIgnoreLines[0] + "\n*.znstate",
       std::string("node_modules/\n") + kGitIgnoreLines[0] + "\n*.znstate",
       {kGitIgnoreLines[1], kGitIgnoreLines[3], kGitIgnoreLines[4], kGitIgnoreLines[5], kGitIgnoreLines[6]}},
  };
  ui::SetColorEnabled(false);
  for (const auto& c : cases) {
    TempDir dir;
    // The file is named from the working directory, as the command's
    // table of outputs names it.
    const base::ScopedWorkingDir in(dir.path);
    Rig r(dir.path);
    // The file fake has to write to disk here, because the checks below read the file back and
    // look at its mode.
    r.files->real_writes = true;
    const std::string file = dir.path + "/.gitignore";
    // The stream is a temporary that is closed at the end of this statement, so the content is on
    // disk before updateGitIgnore reads it.
    if (c.before) std::ofstream(file, std::ios::binary) << *c.before;
    r.h.updateGitIgnore();
    // The line feed before the marker plays two parts. With no earlier file it makes an empty
    // first line; after "*.znstate" without a line end it finishes that line, and the marker
    // follows directly below. Without it the marker would be glued to the last pattern and spoil
    // it.
    std::string want = c.want_prefix + "\n" + kGitIgnoreMarker + "\n";
    for (const auto& l : c.appended) want += l + "\n";
    EXPECT_EQ(Slurp(file), want) << c.name;
    EXPECT_EQ(r.ui->Text("info"), "\u2713 Successfully updated .gitignore\n") << c.name;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mode is checked just for a file the command created. One that existed before got its
    // mode from this test's own ofstream.
    if (!c.before) {
      EXPECT_EQ(
          st.st_mode & 0777, 0644u & ~[] {
            // The umask can only be read by setting it, so it is set to 0 and put back at once.
            // With a umask of 022 the expected mode is 0644, with 077 it is 0600.
            mode_t m = ::umask(0);
            ::umask(m);
            return m;
          }());
    }

    // A second run finds every line and leaves the file alone.
    Rig again(dir.path);
    again.files->real_writes = true;
    again.h.updateGitIgnore();
    EXPECT_EQ(Slurp(file), want) << c.name;
    EXPECT_EQ(again.ui->Text(), "") << c.name;
  }
}

// A directory that can be migrated as it stands. Tests take a copy and set one thing on it, such
// as backend_err or init_err, to make it skipped or failed. The delay makes its examination take
// longer, which lets a test decide the order in which directories finish.
FakeProject::Dir Ok(int delay_ms = 0) {
  FakeProject::Dir d;
  d.delay = std::chrono::milliseconds(delay_ms);
  return d;
}

TEST(Examination, AtMostParallelismAtOnceAndSortedResults) {
  // With 1 the directories must be taken strictly one after another; with 3 the test also demands
  // that at least two overlapped, so an implementation that ignored the setting and ran serially
  // would fail.
  for (int parallel : {1, 3}) {
    Rig r;
    std::vector<std::string> dirs;
    for (int i = 0; i < 9; ++i) {
      const std::string d = "d" + std::to_string(i);
      // The delays fall from 45 ms for d0 to 5 ms for d8. Results gathered in order of completion
      // would come out wrong, so the final check on their order proves that they are put in order
      // afterwards.
      dirs.push_back(d);
      // Earlier directories take longest, so they finish last.
      r.project->dirs[d] = Ok(5 * (9 - i));
    }
    r.h.maxParallel = parallel;
    auto out = r.h.zncCfgFinder("/src/repo", dirs, {});
    ASSERT_FALSE(out.Err) << out.Err.Message();
    EXPECT_LE(r.project->most.load(), parallel);
    if (parallel > 1) {
      EXPECT_GT(r.project->most.load(), 1);
    }
    // Stops the test on a wrong size, since the loop below indexes Configs by the positions of
    // dirs. Nine one-digit names sort the same as they count; from d10 on the expected order would
    // no longer be the order of creation.
    ASSERT_EQ(out.Configs.size(), dirs.size());
    for (size_t i = 0; i < dirs.size(); ++i) EXPECT_EQ(out.Configs[i]->DirectoryPath, dirs[i]);
  }
}

// Shows the three ways a directory can end. "app" gets a configuration. "docs" has no backend and
// counts as skipped, together with "vendor", which the caller passes in as already skipped. "."
// fails to initialise and goes into the table of errors, not into Skipped. One failure does not
// fail the whole step as long as something is left to migrate.
TEST(Examination, SkippedFailedAndMigratable) {
  Rig r;
  ui::SetColorEnabled(false);
  auto none = Ok();
  none.backend_err = std::make_shared<entities::ZncConfigErrorData>(
      entities::ZncConfigErrorData{cli_errors::ErrNoBackendBlock, "No backend found"});
  auto broken = Ok();
  broken.init_err = "exit status 1\nError: Failed to query available provider packages";
  r.project->dirs = {{".", broken}, {"app", Ok()}, {"docs", none}};
  r.h.maxParallel = 2;
  auto out = r.h.zncCfgFinder("/src/repo", {".", "app", "docs"}, {"vendor"});
  ASSERT_FALSE(out.Err) << out.Err.Message();
  ASSERT_EQ(out.Configs.size(), 1u);
  EXPECT_EQ(out.Configs[0]->DirectoryPath, "app");
  // Both sources of skipped directories end up in one list, and the count of 2 in the warning
  // below covers both.
  EXPECT_EQ(out.Skipped, (std::vector<std::string>{"docs", "vendor"}));
  const std::string warn = r.ui->Text("warn");
  EXPECT_NE(warn.find("The following 2 directories were skipped:\n\n  \u2022  docs \n  \u2022  vendor \n\n\nas they"),
            std::string::npos)
      << warn;
  EXPECT_NE(warn.find("No migration config will be generated for the following 1 directories as they have errors."),
            std::string::npos);
  // The working directory's failure is filed under its own name.
  EXPECT_NE(r.tables.str().find("repo"), std::string::npos) << r.tables.str();
  EXPECT_NE(r.tables.str().find("error initializing zarnith"), std::string::npos) << r.tables.str();
}

// When no directory is left, the step returns ErrAllDirectoriesSkipped even if some of them failed
// instead of being skipped. The count in the message adds both kinds: one skipped and one failed
// give "All 2 directories".
TEST(Examination, NothingLeftToMigrate) {
  struct Case {
    const char* name;
    std::map<std::string, FakeProject::Dir> dirs;
  };
  auto none = Ok();
  none.backend_err = std::make_shared<entities::ZncConfigErrorData>(
      entities::ZncConfigErrorData{cli_errors::ErrBackendNotSupported, "The backend local is not supported"});
  auto broken = Ok();
  broken.init_err = "boom";
  const Case cases[] = {
      {"every directory skipped", {{"a", none}, {"b", none}}},
      {"skipped and failed", {{"a", none}, {"b", broken}}},
  };
  for (const auto& c : cases) {
    Rig r;
    r.project->dirs = c.dirs;
    auto out = r.h.zncCfgFinder("/src/repo", {"a", "b"}, {});
    EXPECT_TRUE(base::Is(out.Err, cli_errors::ErrAllDirectoriesSkipped)) << c.name;
    EXPECT_NE(r.ui->Text("error").find("All 2 directories either have errors or do not have a supported backend"),
              std::string::npos)
        << c.name;
  }
}

// Follows five declarations through the choice of a value. "given" takes the supplied value.
// "prefixed" is found under ZN_VAR_prefixed and keeps that longer name. "defaulted" has no
// supplied value and falls back to its default, with the source type "zarnith". "absent" has
// neither and is left out. "broken" has a value that does not parse, so it is left out with a
// warning, and the directory still succeeds. The value for "undeclared" matches no declaration and
// is dropped.
TEST(Examination, VariableValues) {
  Rig r;
  ui::SetColorEnabled(false);
  auto d = Ok();
  // The default argument is an empty Value, which here stands for a declaration without a default.
  auto decl = [](std::string name, dynval::Value def = dynval::Value()) {
    entities::Variable v;
    v.Name = std::move(name);
    v.Type = dynval::DynamicPseudoType;
    v.Default = std::move(def);
    return v;
  };
  d.declared = {decl("given"), decl("prefixed"), decl("defaulted", dynval::StringVal("x")), decl("absent"),
                decl("broken")};
  d.values = {
      {"given", std::make_shared<testing::FakeValue>(dynval::StringVal("g"), "zarnith")},
      {"ZN_VAR_prefixed", std::make_shared<testing::FakeValue>(dynval::StringVal("p"), "env")},
      {"broken", std::make_shared<testing::FakeValue>(dynval::Value(), "zarnith", "Invalid expression")},
      {"undeclared", std::make_shared<testing::FakeValue>(dynval::StringVal("u"), "env")},
  };
  r.project->dirs = {{"app", d}};
  auto out = r.h.zncCfgFinder("/src/repo", {"app"}, {});
  ASSERT_FALSE(out.Err) << out.Err.Message();
  const auto& vars = out.Configs.at(0)->Workspaces.at(0)->Variables->VariablesBlocks;
  std::vector<std::string> names;
  for (const auto& [k, v] : vars) names.push_back(k + "=" + v->Value.AsString() + "/" + v->SourceType);
  // The names come in byte order, where capitals precede small letters, so ZN_VAR_prefixed stands
  // before defaulted.
  EXPECT_EQ(names, (std::vector<std::string>{"ZN_VAR_prefixed=p/env", "defaulted=x/zarnith", "given=g/zarnith"}));
  EXPECT_EQ(vars.at("ZN_VAR_prefixed")->Name, "ZN_VAR_prefixed");
  // The value left out is said on the screen, not only in the log.
  const std::string warn = r.ui->Text("warn");
  EXPECT_NE(warn.find("broken"), std::string::npos) << warn;
  EXPECT_NE(warn.find("Invalid expression"), std::string::npos) << warn;
  EXPECT_NE(r.log->Text().find("error parsing variable value for variable: broken"), std::string::npos);
}

// A directory with declarations that cannot be read fails as a whole, and
// its row names every one of them, in source order, with what to do.
TEST(Examination, EveryUndecodableDeclarationIsNamed) {
  Rig r;
  ui::SetColorEnabled(false);
  auto bad = Ok();
  auto decl = [](std::string name) {
    entities::Variable v;
    v.Name = std::move(name);
    v.Default = dynval::StringVal("x");
    return v;
  };
  // The positions in the expected messages follow from this order: b_old is second and is reported
  // at main.zn:2,3, a_old is fourth and is reported at main.zn:4,3. Because b_old comes first
  // although a_old sorts before it, the test can tell source order from alphabetical order.
  bad.declared = {decl("zone"), decl("b_old"), decl("region"), decl("a_old")};
  // One diagnostic has a detail and one has none. The detail goes on an indented line of its own
  // below the summary; with an empty detail the message ends after the summary.
  bad.undecodable = {
      {"b_old", {"Unsupported argument", "An argument named \"deprecated\" is not expected here."}},
      {"a_old", {"Invalid quoted type constraints", ""}},
  };
  r.project->dirs = {{"app", bad}, {"web", Ok()}};
  auto out = r.h.zncCfgFinder("/src/repo", {"app", "web"}, {});
  ASSERT_FALSE(out.Err) << out.Err.Message();
  // The failure of "app" stays with that directory, and "web" is still migrated.
  ASSERT_EQ(out.Configs.size(), 1u);
  EXPECT_EQ(out.Configs[0]->DirectoryPath, "web");
  // The log has the details whole; the table wraps them.
  EXPECT_NE(r.log->Text().find("error getting variable blocks for dir: app, err: variable \"b_old\" (main.zn:2,3): "
                               "Unsupported argument\n  An argument named \"deprecated\" is not expected here.\n"
                               "variable \"a_old\" (main.zn:4,3): Invalid quoted type constraints"),
            std::string::npos)
      << r.log->Text();
  const std::string table = r.tables.str();
  EXPECT_NE(table.find("error decoding variable block"), std::string::npos) << table;
  // These are assertions that stop the test, because the comparison of positions below means
  // nothing if either text is absent.
  ASSERT_NE(table.find("variable \"b_old\" (main.zn:2,3)"), std::string::npos) << table;
  ASSERT_NE(table.find("variable \"a_old\" (main.zn:4,3)"), std::string::npos) << table;
  EXPECT_LT(table.find("\"b_old\""), table.find("\"a_old\"")) << table;
  // "zone" can be decoded, so naming it would send the user to a block that needs no correction.
  EXPECT_EQ(table.find("\"zone\""), std::string::npos) << table;
  EXPECT_NE(table.find("Correct each variable block named in Details"), std::string::npos) << table;
}

// Git operations over a table, counting what was done.
class FakeGit : public sys::GitOperations {
 public:
  // The branches the remote is said to have. A successful PushCommit adds to the set, so a later
  // question about the same branch finds it; creating a branch locally does not.
  std::set<std::string> remote_branches;
  std::string create_err, push_err, exists_err;
  base::Error exists_failure, push_failure;  // given back as they are
  // Calls are noted before their outcome is decided, so an attempt that fails appears here too.
  // Tests compare the whole list, which fixes the order of the steps and also shows that nothing
  // further was done after a failure.
  std::vector<std::string> done;
  // Where the migration branch stands, here and on the remote; the reads
  // of it go to `standings_asked`, not `done`.
  sys::BranchStanding standing;
  std::vector<std::string> standings_asked;

  base::Result<bool> BranchExists(const std::string& remote, const std::string& b) override {
    done.push_back("exists " + remote + " " + b);
    // A prepared error takes precedence over exists_err and is handed on unchanged, so a test can
    // check with base::Is what kind of error comes out at the far end. An error made from
    // exists_err carries just its text.
    if (exists_failure) return {false, exists_failure};
    if (!exists_err.empty()) return {false, base::Error::New(exists_err)};
    return remote_branches.count(b) > 0;
  }
  base::Error CreateAndSwitchBranch(const std::string&, const std::string& b) override {
    done.push_back("create " + b);
    return create_err.empty() ? base::Error() : base::Error::New(create_err);
  }
  base::Result<std::string> CreateCommit(const std::string&, const std::string&, const std::string&) override {
    return base::Error::New("not in this test");
  }
  std::string GetBaseUrlForRemoteHost(const std::string&) override { return ""; }
  base::Result<std::string> GetCurrentBranch() override { return {}; }
  base::Result<std::string> GetRemoteName() override { return {"origin", {}}; }
  const constants::GitServiceProvider* GetRemoteServiceProvider(const std::string&) override {
    return &constants::kGitHub;
  }
  base::Result<std::string> GetRemoteURL(const std::string&) override { return {"git@github.com:acme/repo", {}}; }
  std::string GetRepoIdentifier(const std::string&) override { return "acme/repo"; }
  bool IsGitRepo() override { return true; }
  bool IsGitTreeClean() override { return true; }
  base::Result<std::vector<std::string>> StatusLines() override { return std::vector<std::string>{}; }
  // Asks the remote as BranchExists does, and is told in `done` as it.
  base::Result<sys::BranchStanding> BranchAgainstHead(const std::string& remote, const std::string& b) override {
    standings_asked.push_back(remote + " " + b);
    done.push_back("exists " + remote + " " + b);
    if (exists_failure) return exists_failure;
    if (!exists_err.empty()) return base::Error::New(exists_err);
    sys::BranchStanding s = standing;
    // Lets a test that fills in just remote_branches get a sensible standing: a branch listed
    // there but otherwise absent counts as holding HEAD's commit, so it needs no push. A standing
    // that a test sets for the remote explicitly is left as it is.
    if (s.remote == sys::Standing::kAbsent && remote_branches.count(b) > 0) s.remote = sys::Standing::kHoldsHead;
    return s;
  }
  base::Result<std::vector<std::string>> ListBranches(const std::string&) override { return {{}, {}}; }
  base::Error PushCommit(const std::string& remote, const std::string& b) override {
    done.push_back("push " + remote + " " + b);
    if (push_failure) return push_failure;
    if (!push_err.empty()) return base::Error::New(push_err);
    remote_branches.insert(b);
    return {};
  }
  base::Result<bool> FileMatchesHead(const std::string&, const std::string&) override {
    return {false, base::Error::New("not in this test")};
  }
  base::Error CheckRuleFiles(const std::string&) override { return {}; }
  base::Error CheckConfigFiles(const std::string&) override { return {}; }
};

// Runs processGitData from the current branch to the push and checks the changed GitData, the
// returned pair and the git calls. On main with two yeses, ulv-migrate-main is looked up, created
// and pushed; then main is looked up on the remote and becomes the source branch. On ulv-migrate-x
// the source "x" is derived by dropping the prefix; neither it nor the typed "nope" is on the
// remote, so the source stays empty and the run goes on after a yes.
TEST(MigrationBranch, Outcomes) {
  struct Case {
    const char* name;
    entities::GitData git;
    std::deque<bool> answers;
    std::deque<std::string> typed;  // answers to the source-branch question
    std::set<std::string> remote;
    std::string create_err, push_err;
    // Expected:
    std::string branch, source;
    // False where git was given up or a git step failed, true where the run carries on with a
    // branch, even if nothing was pushed.
    bool update_ignore;
    base::Error err;  // compared with base::Is; empty: none
    std::vector<std::string> done;
  };
  auto git = [](std::string branch, bool pr, std::string mode = "") {
    entities::GitData g;
    g.CurrentBranch = std::move(branch);
    g.RemoteName = "origin";
    g.CreatePullRequest = pr;
    g.WorkspaceMode = std::move(mode);
    return g;
  };
  const Case cases[] = {
      {"main: new branch, pushed, pull request to main",
       git("main", true),
       {true, true},
       {},
       {"main"},
       "",
       "",
       "ulv-migrate-main",
       "main",
       true,
       {},
       {"exists origin ulv-migrate-main", "create ulv-migrate-main", "push origin ulv-migrate-main",
        "exists origin main"}},
      {"feature, branch declined, cli: nothing pushed",
       git("feature", true),
       {false},
       {},
       {},
       "",
       "",
       "feature",
       "",
       true,
       {},
       {}},
      {"migration branch whose source is missing, answer names none, go on",
       git("ulv-migrate-x", true),
       {true, true},
       {"nope"},
       {"ulv-migrate-x"},
       "",
       "",
       "ulv-migrate-x",
       "",
       true,
       {},
       {"exists origin ulv-migrate-x", "exists origin x", "exists origin nope"}},
      {"vcs on feature: pushed for the workspaces",
       git("feature", false, "vcs"),
       {false},
       {},
       {},
       "",
       "",
       "feature",
       "",
       true,
       {},
       {"exists origin feature", "push origin feature"}},
      {"creation fails, go on without git",
       git("main", true),
       {true, true},
       {},
       {},
       "cannot lock ref",
       "",
       "",
       "",
       false,
       {},
       {"exists origin ulv-migrate-main", "create ulv-migrate-main"}},
      {"creation fails, stop",
       git("main", true),
       {true, false},
       {},
       {},
       "cannot lock ref",
       "",
       "",
       "",
       false,
       cli_errors::ErrUserAbortedConsent,
       {"exists origin ulv-migrate-main", "create ulv-migrate-main"}},
      {"push fails",
       git("ulv-migrate-main", true),
       {},
       {},
       {},
       "",
       "rejected",
       "ulv-migrate-main",
       "",
       false,
       base::Error::New("rejected"),
       {"exists origin ulv-migrate-main", "push origin ulv-migrate-main"}},
  };
  ui::SetColorEnabled(false);
  for (const auto& c : cases) {
    Rig r;
    auto g = std::make_shared<FakeGit>();
    g->remote_branches = c.remote;
    g->create_err = c.create_err;
    g->push_err = c.push_err;
    r.h.gitOps = g;
    r.yn->answers = c.answers;
    r.ui->Type(c.typed);
    // processGitData changes the object behind this pointer, so the test keeps its own reference
    // and reads the branches from it after the call. The copy leaves the table's entry untouched.
    auto data = std::make_shared<entities::GitData>(c.git);
    auto [update, err] = r.h.processGitData("/src/repo", data);
    EXPECT_EQ(data->CurrentBranch, c.branch) << c.name;
    EXPECT_EQ(data->SourceBranch, c.source) << c.name;
    EXPECT_EQ(update, c.update_ignore) << c.name;
    // The errors are compared by their text, so the "rejected" built in the table matches the
    // separate error that FakeGit makes from push_err.
    if (c.err) {
      EXPECT_TRUE(err && err.Message() == c.err.Message()) << c.name << ": " << err.Message();
    } else {
      EXPECT_FALSE(err) << c.name << ": " << err.Message();
    }
    EXPECT_EQ(g->done, c.done) << c.name;
    // The operands after << are evaluated only if the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(r.yn->unexpected.empty()) << c.name << ": " << r.yn->unexpected.front();
    // An answer left over means that a question the case expects was not asked; the check above
    // covers the opposite, a question without an answer prepared.
    EXPECT_TRUE(r.yn->answers.empty()) << c.name << ": unasked answers";
  }
}

// A remote that wants a credential git could ask nobody for: git's words
// and what the user can do, and the step fails (going on without the pull
// request would not push either).
TEST(MigrationBranch, ACredentialGitCouldNotGet) {
  ui::SetColorEnabled(false);
  const std::string words = "fatal: could not read Username for 'http://H:1': terminal prompts disabled";
  const base::Error run = base::Error::New("exit status 128");
  struct Case {
    const char* name;
    base::Error exists, push;
    std::string shown;
    std::vector<std::string> done;
  };
  const Case cases[] = {
      {"the remote check",
       git::CredentialFailure("exit status 128: ", run, words),
       {},
       "Error checking if branch ulv-migrate-main exists, err: exit status 128: " + words +
           ". zarnith migrate will not create a pull request.",
       {"exists origin ulv-migrate-main"}},
      {"the push",
       {},
       git::CredentialFailure("failed to push the commit: ", run, words),
       "Error pushing branch ulv-migrate-main, err: failed to push the commit: " + words +
           ". Zarnith Migrate will not create a pull request.",
       {"exists origin ulv-migrate-main", "push origin ulv-migrate-main"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    auto g = std::make_shared<FakeGit>();
    // Each case fills one of the two errors and leaves the other empty, so exactly one step fails.
    // In the second case the remote check passes, and the failure first shows at the push.
    g->exists_failure = c.exists;
    g->push_failure = c.push;
    r.h.gitOps = g;
    entities::GitData gd;
    // Already on a migration branch, so there is no question about creating one, and no answers
    // are prepared. A question of any kind would therefore turn up in unexpected.
    gd.CurrentBranch = "ulv-migrate-main";
    gd.RemoteName = "origin";
    gd.CreatePullRequest = true;
    auto data = std::make_shared<entities::GitData>(gd);
    auto [update, err] = r.h.processGitData("/src/repo", data);
    // The error must keep its kind on the way out of processGitData, not just its text.
    EXPECT_TRUE(base::Is(err, git::ErrNoCredential)) << err.Message();
    EXPECT_FALSE(update);
    EXPECT_EQ(g->done, c.done);
    const std::string shown = r.ui->Text();
    EXPECT_NE(shown.find(c.shown), std::string::npos) << shown;
    EXPECT_NE(shown.find(git::CredentialRemedy()), std::string::npos) << shown;
    EXPECT_EQ(shown.find("Contact Quorvane support"), std::string::npos) << shown;
    // No question whether to go on.
    EXPECT_TRUE(r.yn->unexpected.empty()) << r.yn->unexpected.front();
  }
}

// Any other failure of the remote check: git's words as git wrote them (a
// path keeps its capitals), only the program's own are lowered.
TEST(MigrationBranch, TheRemoteCheckFailingInGitsWords) {
  ui::SetColorEnabled(false);
  const std::string words = "detected dubious ownership in repository at '/Srv/Remotes/R.git'";
  Rig r;
  auto g = std::make_shared<FakeGit>();
  // The message is given by the words alone, and the capitals in '/Srv/Remotes/R.git' reveal any
  // lowering applied to the whole line. The program's own closing sentence, by contrast, is
  // expected to begin with a small "zarnith migrate".
  g->exists_failure = base::Error::Wrap(words, base::Error::New("exit status 128"));
  r.h.gitOps = g;
  entities::GitData gd;
  gd.CurrentBranch = "ulv-migrate-main";
  gd.RemoteName = "origin";
  gd.CreatePullRequest = true;
  auto [update, err] = r.h.processGitData("/src/repo", std::make_shared<entities::GitData>(gd));
  EXPECT_TRUE(err) << "the step fails";
  EXPECT_FALSE(update);
  const std::string shown = r.ui->Text();
  EXPECT_NE(shown.find("Error checking if branch ulv-migrate-main exists, err: " + words +
                       ". zarnith migrate will not create a pull request."),
            std::string::npos)
      << shown;
}

// A migration branch on the remote that lacks HEAD's commit would be
// skipped by the push (or reject the state's push later): told before
// anything is done, with a remedy for each branch that lacks it.
TEST(MigrationBranch, ARemoteBranchThatLacksHeadsCommit) {
  ui::SetColorEnabled(false);
  using sys::Standing;
  struct Case {
    const char* name;
    std::string current;
    // The first member is the local branch, the second the one on the remote. The remote's
    // standing decides whether the run stops; the local one affects the advice, as in the first
    // case, where the outdated local branch has to be deleted as well.
    sys::BranchStanding standing;
    std::string shown, remedy;  // empty: the run goes on
  };
  const Case cases[] = {
      {"the remote behind, the local branch too",
       "main",
       {Standing::kBehind, Standing::kBehind},
       "the branch ulv-migrate-main of the remote origin lacks the last commits of main.",
       "Run 'git branch -D ulv-migrate-main' to delete the branch locally, then 'git push origin "
       "main:ulv-migrate-main' to bring the branch on the remote up to main, and run the command again."},
      {"the remote with commits of its own",
       "main",
       {Standing::kAbsent, Standing::kDiverged},
       "the branch ulv-migrate-main of the remote origin lacks the last commits of main and has commits of its own.",
       "Run 'git push origin --delete ulv-migrate-main' to delete the branch on the remote"},
      {"the remote's commit not fetched",
       "main",
       {Standing::kHoldsHead, Standing::kUnknown},
       "the branch ulv-migrate-main of the remote origin has commits this repository has not fetched.",
       "Run 'git fetch origin ulv-migrate-main' to fetch them"},
      {"on the migration branch, the remote behind",
       "ulv-migrate-main",
       {Standing::kHoldsHead, Standing::kBehind},
       "the branch ulv-migrate-main of the remote origin lacks the last commits of ulv-migrate-main.",
       "Run 'git push origin ulv-migrate-main' to bring the branch on the remote up to ulv-migrate-main, and run the "
       "command again."},
      {"the remote holds HEAD's commit", "main", {Standing::kAbsent, Standing::kHoldsHead}, "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Rig r;
    auto g = std::make_shared<FakeGit>();
    g->standing = c.standing;
    // Agrees with the standings in the table. No case gives the remote as absent, so FakeGit
    // returns the table's standing unchanged.
    g->remote_branches = {"ulv-migrate-main"};
    r.h.gitOps = g;
    // Yes to the new branch (when asked), no to going on without git.
    r.yn->answers = c.current == "main" ? std::deque<bool>{true, false} : std::deque<bool>{false};
    // When the remote holds HEAD's commit, the question about going on without git does not arise,
    // so just the yes to the new branch is prepared.
    if (c.shown.empty()) r.yn->answers = {true};
    entities::GitData gd;
    gd.CurrentBranch = c.current;
    gd.RemoteName = "origin";
    auto data = std::make_shared<entities::GitData>(gd);
    auto [update, err] = r.h.processGitData("/src/repo", data);
    // One question to the remote has to serve both the check before the branch is made and the
    // later decision whether to push.
    EXPECT_EQ(g->standings_asked, std::vector<std::string>{"origin ulv-migrate-main"});
    const std::string shown = r.ui->Text();
    if (c.shown.empty()) {
      EXPECT_FALSE(err) << err.Message();
      // The remote asked once, before the branch is made.
      EXPECT_EQ(g->done, std::vector<std::string>({"exists origin ulv-migrate-main", "create ulv-migrate-main"}));
      continue;
    }
    EXPECT_TRUE(base::Is(err, cli_errors::ErrUserAbortedConsent)) << err.Message();
    EXPECT_FALSE(update);
    // Nothing created, nothing pushed.
    EXPECT_EQ(g->done, std::vector<std::string>{"exists origin ulv-migrate-main"});
    EXPECT_NE(shown.find("Error creating or checking out branch ulv-migrate-main, err: " + c.shown), std::string::npos)
        << shown;
    EXPECT_NE(shown.find(c.remedy), std::string::npos) << shown;
    EXPECT_TRUE(r.yn->unexpected.empty()) << r.yn->unexpected.front();
  }
}

// Declining the new branch on "feature" rules out a pull request in both cases, but the reason
// given differs. If the token may not write pull requests, that is named first; otherwise the
// reason is that the branch is not a migration branch. Neither case is an error.
TEST(MigrationBranch, PullRequestLinesNameTheReason) {
  ui::SetColorEnabled(false);
  struct Case {
    bool may_pr;
    std::string want;
  };
  const Case cases[] = {
      {true, "Skipping pull request creation for branch feature as it is not a migration branch."},
      {false,
       "Skipping pull request creation for branch feature as ZN_GIT_PAT_TOKEN does not have pull request write "
       "permission."},
  };
  for (const auto& c : cases) {
    Rig r;
    r.h.gitOps = std::make_shared<FakeGit>();
    r.yn->answers = {false};
    auto data = std::make_shared<entities::GitData>();
    data->CurrentBranch = "feature";
    data->CreatePullRequest = c.may_pr;
    auto [update, err] = r.h.processGitData("/src/repo", data);
    ASSERT_FALSE(err);
    // Compared whole rather than searched, so the two reasons cannot both be shown.
    EXPECT_EQ(r.ui->Text("info"), c.want + "\n");
  }
}

}  // namespace
}  // namespace prepare
