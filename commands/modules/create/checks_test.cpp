// The checks before anything is written: the configuration file, the root
// configuration, the root files, the confirmation and the workspaces. Every
// refusal leaves the working directory exactly as it was.
#include "cli_errors/cli_errors.h"
#include "commands/modules/create/testing/workdir.h"

namespace modcreate {
namespace {

using testing::Snapshot;
using testing::Workdir;
using testing::WriteText;
namespace fs = std::filesystem;

// Runs the command and checks that it changed nothing.
int RunUntouched(Workdir& w, const std::vector<std::string>& args = {}) {
  // Compares the whole directory before and after the run. A test has to make its own changes to
  // the fixture before it calls this, or they would count as changes by the command. The status is
  // returned rather than checked, since some refusals end with 0.
  auto before = Snapshot(w.dir());
  int status = w.Run(args);
  EXPECT_EQ(Snapshot(w.dir()), before) << w.ui().Text();
  return status;
}

// Calls the check directly, without a configuration file, so each entry is judged by
// CheckAdditionalDirectory alone and not by the tests for absolute, empty or missing entries that
// parseConfigFile makes first.
TEST(AdditionalDirectoryTest, RefusesWhatWouldNotLandInTheChild) {
  base::ScratchDir scratch;
  const fs::path root = fs::path(scratch.path()) / "w";
  fs::create_directories(root / "a/b");
  fs::create_directories(root / "modularized_config/x");
  fs::create_directories(fs::path(scratch.path()) / "elsewhere");
  // Three links that look like plain folder names: self leads to the working directory, away to a
  // folder beside it and out to the output folder. Their text passes, so a refusal proves that
  // links are followed.
  fs::create_symlink(".", root / "self");
  fs::create_symlink(fs::path(scratch.path()) / "elsewhere", root / "away");
  fs::create_symlink("modularized_config", root / "out");
  struct Case {
    std::string entry;
    bool ok;
  };
  // The first four stay inside once cleaned: "a/../a/b" becomes "a/b". "a/../../x" becomes "../x"
  // and is refused. "../w/a" is refused too, although the root is called w and the path leads back
  // into it, because the check of the text comes first.
  const std::vector<Case> cases = {
      {"a", true},       {"a/b", true},        {"./a", true},          {"a/../a/b", true},
      {".", false},      {"./", false},        {"a/..", false},        {"..", false},
      {"../w/a", false}, {"a/../../x", false}, {"modularized_config", false},
      {"modularized_config/x", false},         {"self", false},        {"away", false},
      {"out", false},
  };
  for (const auto& c : cases) {
    // The message is printed on a mismatch, so that a refusal for the wrong reason can be seen as
    // well.
    base::Error err = CheckAdditionalDirectory(root.string(), c.entry);
    EXPECT_EQ(!err, c.ok) << c.entry << ": " << (err ? err.Message() : "accepted");
  }
}

// Runs the whole command for each case, so it also covers how the message reaches the terminal.
// The expected texts begin with a capital although the errors in the parser begin with a small
// letter: the first letter is changed on the way to the user.
TEST(ConfigFileTest, Refusals) {
  struct Case {
    std::string name;
    std::string file;     // the file's name; empty: not written
    std::string content;
    std::string message;  // the start of the error shown
  };
  // Each directory case gets past the checks before the one it is meant for. "modules/.." exists
  // and is cleaned to ".", so it is refused as the working directory itself; "../work" must exist
  // too, or it would be reported as missing. The empty entry leaves two spaces in its message,
  // where its name would stand.
  const std::vector<Case> cases = {
      {"missing", "", "", "Configuration file cfg.ozm does not exist"},
      {"no workspaces", "cfg.ozm", "organization_name = \"acme\"\n",
       "Workspaces must be specified in the configuration file cfg.ozm"},
      {"empty workspaces", "cfg.ozm", "organization_name = \"acme\"\nworkspaces = []\n",
       "Workspaces must be specified in the configuration file cfg.ozm"},
      {"empty organization", "cfg.ozm", "organization_name = \"\"\nworkspaces = [\"app\"]\n",
       "Organization_name is not specified in the configuration file cfg.ozm"},
      {"absolute directory", "cfg.ozm",
       "organization_name = \"acme\"\nworkspaces = [\"app\"]\nadditional_directories_to_copy = [\"/etc\"]\n",
       "Additional directory to copy /etc must be a relative path"},
      {"empty directory", "cfg.ozm",
       "organization_name = \"acme\"\nworkspaces = [\"app\"]\nadditional_directories_to_copy = [\"\"]\n",
       "Additional directory to copy  does not exist in the current working directory"},
      {"the working directory", "cfg.ozm",
       "organization_name = \"acme\"\nworkspaces = [\"app\"]\nadditional_directories_to_copy = [\"modules/..\"]\n",
       "Additional directory to copy modules/.. is the current working directory itself"},
      {"outside", "cfg.ozm",
       "organization_name = \"acme\"\nworkspaces = [\"app\"]\nadditional_directories_to_copy = [\"../work\"]\n",
       "Additional directory to copy ../work lies outside the current working directory"},
  };
  for (const auto& c : cases) {
    // A new directory for every case, so that no configuration file is left over from the one
    // before.
    Workdir w("full");
    // The "missing" case has no file name, so nothing is written, while the command is still told
    // to read cfg.ozm.
    if (!c.file.empty()) WriteText(w.dir() / c.file, c.content);
    EXPECT_EQ(RunUntouched(w, {"-config-file", "cfg.ozm"}), 1) << c.name;
    EXPECT_TRUE(w.ui().Text("error").starts_with(c.message)) << c.name << "\n" << w.ui().Text("error");
  }
}

// Two ways to fail in the decoder. The first file lacks organization_name, which the schema
// demands. The second has that key, and under the name cfg.ozm the same text would decode and be
// refused for its missing workspaces; here the .txt ending is what the decoder turns down.
TEST(ConfigFileTest, DecoderFailuresGetTheLongRemedy) {
  for (std::string name : {"cfg.ozm", "cfg.txt"}) {
    Workdir w("full");
    WriteText(w.dir() / name, name == "cfg.ozm" ? "workspaces = [\"app\"]\n" : "organization_name = \"a\"\n");
    EXPECT_EQ(RunUntouched(w, {"-config-file=" + name}), 1) << name;
    // "What happened" opens the long remedy and does not occur in the short ones, so finding it
    // shows which remedy was chosen.
    EXPECT_NE(w.ui().Text("output").find("What happened"), std::string::npos) << name;
  }
}

// Calls the parser itself rather than the command, to look at what it leaves in the context.
TEST(ConfigFileTest, ReadsTheFileAndDropsRepeatedDirectories) {
  Workdir w("full");
  fs::create_directories(w.dir() / "a");
  // The repeats are treated differently: the workspace list is taken over as it is, with "app"
  // twice, while the second "a" among the directories is dropped. "./a" stays, since entries are
  // compared as written.
  WriteText(w.dir() / "cfg.ozm",
            "organization_name = \"acme\"\nworkspaces = [\"app\", \"app\"]\n"
            "additional_directories_to_copy = [\"a\", \"a\", \"./a\"]\n");
  Services s = w.services();
  configFileParser p(s);
  createModContext c;
  c.configFile = "cfg.ozm";
  // The Workdir owns the Ui, so the shared pointer gets a deleter that does nothing. With the
  // usual one, the Ui would be destroyed a second time when the context goes.
  c.ui = std::shared_ptr<ui::Ui>(&w.ui(), [](ui::Ui*) {});
  c.logger = testing::NewCapturingLogger(std::make_shared<base::testing::StringWriter>());
  auto [remedy, err] = p.parseConfigFile(c);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(c.ulvCloudBlock->OrganizationAttribute, "acme");
  EXPECT_EQ(c.ulvCloudBlock->HostnameAttribute, "app.ulvzarnith.io");
  EXPECT_EQ(c.workspacesList, (std::vector<std::string>{"app", "app"}));
  EXPECT_EQ(c.additionalDirsToCopy, (std::vector<std::string>{"a", "./a"}));
  // Exactly one line: the second "a" is reported, and "./a" is not.
  EXPECT_EQ(w.ui().Text("info"), "Skipping duplicate additional directory: a\n");
}

// The file printed for a run without one is read back as it stands, also
// with names that the configuration language would otherwise take for a
// template or an escape.
TEST(ConfigFileTest, ThePrintedFileIsAcceptedAsItStands) {
  Workdir w("full");
  fs::create_directories(w.dir() / "a");
  // The folder has to exist on disk under this very name, because the parser looks for each
  // directory it reads. If "${x}" or "%{y}" were taken for a template, the name would come back
  // changed and the check would fail.
  fs::create_directories(w.dir() / "b${x}%{y}");
  const std::vector<std::string> workspaces = {"app-dev", "app \"prod\""};
  const std::vector<std::string> dirs = {"a", "b${x}%{y}"};
  // Writer and reader are tested against each other: CarryingConfigFile has to escape the quotes
  // and the template signs so that the decoder gives back the same strings. The lists are compared
  // whole, order included.
  WriteText(w.dir() / kCarryingConfigName, CarryingConfigFile("acme", workspaces, dirs));
  Services s = w.services();
  configFileParser p(s);
  createModContext c;
  c.configFile = kCarryingConfigName;
  c.ui = std::shared_ptr<ui::Ui>(&w.ui(), [](ui::Ui*) {});
  c.logger = testing::NewCapturingLogger(std::make_shared<base::testing::StringWriter>());
  auto [remedy, err] = p.parseConfigFile(c);
  ASSERT_FALSE(err) << err.Message() << "\n" << remedy;
  EXPECT_EQ(c.ulvCloudBlock->OrganizationAttribute, "acme");
  EXPECT_EQ(c.workspacesList, workspaces);
  EXPECT_EQ(c.additionalDirsToCopy, dirs);
}

// A plain file at the top cannot be named by a folder entry: the fix names
// the new folder to move it into, and adds that folder to the file given,
// after the folders the other reads need.
TEST(ConfigFileTest, AFileAtTheTopIsToMoveIntoANewFolder) {
  base::ScratchDir scratch;
  const std::string cwd = scratch.path();
  // With nothing in the way the name is "files". Next, a folder "files" and a plain file "files_2"
  // are made, and the result is "files_3": the numbering starts at 2, and a file blocks a name
  // just as a folder does.
  EXPECT_EQ(NewFolderFor(cwd), "files");
  fs::create_directories(fs::path(cwd) / "files");
  WriteText(fs::path(cwd) / "files_2", "a plain file\n");
  EXPECT_EQ(NewFolderFor(cwd), "files_3");

  helper::UncarriedReads r;
  // One read that a folder entry can carry, through "scripts", and three of files at the top,
  // which it cannot. package.py is read from two places, yet the expected text tells the user to
  // move it once, before hooks.json, in the order of first mention.
  r.missing = {{"main.zn", 2, "scripts/run.sh"}};
  r.folders = {"scripts"};
  r.loose = {{"main.zn", 3, "package.py"}, {"lambda.zn", 1, "package.py"}, {"main.zn", 4, "hooks.json"}};
  // The empty optional stands for a run that was given a configuration file, so the fix is a line
  // to add to that file and not a whole new one. In the line, the folders given come first, then
  // those of the missing files, then the new one.
  const std::vector<std::string> texts = UncarriedReadsWarnings(r, {"policies"}, std::nullopt, "files_3");
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_NE(texts[1].find("make the folder files_3, move each file into it (package.py to files_3/package.py, "
                          "hooks.json to files_3/hooks.json) and change each read named to the new place "
                          "(\"${path.module}/package.py\" becomes \"${path.module}/files_3/package.py\", "
                          "\"${path.module}/hooks.json\" becomes \"${path.module}/files_3/hooks.json\"), and add the "
                          "folders to the configuration file given with -config-file:\n"
                          "  additional_directories_to_copy = [\"policies\", \"scripts\", \"files_3\"]"),
            std::string::npos)
      << texts[1];
}

// However many kinds of read a run finds, the fix that carries them is
// printed once, at the end of the last warning, and names every folder:
// the user who does what the warnings say in turn saves it after the
// last change. A path.root comes first, as a change to make before it.
TEST(ConfigFileTest, OneFixCarriesEveryFolder) {
  const ConfigOfTheRun run{"acme", {"app"}};
  const helper::ModulePathRead script{"main.zn", 2, "scripts/run.sh"};
  const helper::ModulePathRead viaRoot{"main.zn", 5, "templates/x.tpl"};
  const helper::ModulePathRead package{"main.zn", 3, "package.py"};
  const helper::ModulePathRead root{"main.zn", 5, "\"${path.root}/templates/x.tpl\""};
  const std::string file = CarryingConfigFile("acme", {"app"}, {"policies", "scripts", "templates", "files"});
  // The line for a run with -config-file. It lists the same four folders in the same order as the
  // whole file above, so both forms of the fix are held to one list.
  const std::string line = "  additional_directories_to_copy = [\"policies\", \"scripts\", \"templates\", \"files\"]";
  struct Case {
    std::string name;
    bool withRun;
    bool withRoot;
    // The number of entries is also the number of warnings expected. With a path.root there are
    // three, and it has to come first.
    std::vector<std::string> starts;  // how each warning begins, in order
  };
  const std::vector<Case> cases = {
      {"a run without a file", true, false, {"We have found the following files", "We have found the following files"}},
      {"with -config-file", false, false, {"We have found the following files", "We have found the following files"}},
      {"a path.root too",
       true,
       true,
       {"We have found the following references to path.root", "We have found the following files",
        "We have found the following files"}},
  };
  for (const auto& c : cases) {
    helper::UncarriedReads r;
    r.missing = {script, viaRoot};
    r.folders = {"scripts", "templates"};
    r.loose = {package};
    if (c.withRoot) r.byRoot = {root};
    const std::optional<ConfigOfTheRun> given = c.withRun ? std::optional(run) : std::nullopt;
    const std::vector<std::string> texts = UncarriedReadsWarnings(r, {"policies"}, given, "files");
    // An ASSERT, because the code below takes the last text and the one before it; with fewer than
    // two texts, that index would be out of range.
    ASSERT_EQ(texts.size(), c.starts.size()) << c.name;
    std::string all;
    for (size_t i = 0; i < texts.size(); ++i) {
      EXPECT_TRUE(texts[i].starts_with(c.starts[i])) << c.name << "\n" << texts[i];
      all += texts[i] + "\n";
    }
    const std::string fix = c.withRun ? file : line;
    ASSERT_NE(texts.back().find(fix), std::string::npos) << c.name << "\n" << texts.back();
    // Once, and nothing else like it anywhere.
    EXPECT_EQ(all.find(fix), all.rfind(fix)) << c.name;
    // Searched for by the start of the line as well, so that a second list with other folders in
    // it is also noticed. find and rfind give the same place just when the text occurs once.
    EXPECT_EQ(all.find("additional_directories_to_copy = ["), all.rfind("additional_directories_to_copy = ["))
        << c.name;
    // The warning about missing files is the last but one, whether or not a path.root comes before
    // it. It has to point on to the fix in the next warning instead of printing its own.
    const std::string& missing = texts[texts.size() - 2];
    EXPECT_TRUE(missing.ends_with(c.withRun ? "To copy them, answer no below and follow the next warning: the "
                                              "configuration file it prints carries their folders too."
                                            : "To copy them, follow the next warning: the "
                                              "additional_directories_to_copy line it prints carries their folders "
                                              "too."))
        << c.name << "\n"
        << missing;
    if (c.withRoot) {
      EXPECT_TRUE(
          texts[0].ends_with("What they read is named below with the files to carry, and the fix there "
                             "carries it."))
          << texts[0];
    }
  }
  // A path.root whose read is not among those to carry is only to rewrite.
  helper::UncarriedReads r;
  // Here byRoot is all there is: the path holds a variable, so no file can be named for it. One
  // warning is expected, and its ending differs from the one above, since no later text carries
  // the file.
  r.byRoot = {{"main.zn", 7, "\"${path.root}/${var.src}\""}};
  const std::vector<std::string> texts = UncarriedReadsWarnings(r, {}, run, "files");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_TRUE(texts[0].ends_with("wherever that file is copied.")) << texts[0];
}

// The outputs the remedy adds are in no workspace's state yet, so the
// stack's outputs file gets no type for them: the remedy names each one it
// adds (not one the root has already) and where its type goes.
TEST(ProviderBlocksTest, TheRemedySaysWhereTheNewOutputsTypesGo) {
  // Two provider blocks with three references between them. They are expected to give one warning
  // in all, with the outputs numbered through both blocks.
  const std::vector<helper::ProviderBlockReferences> blocks = {
      {"providers.zn", 5, "kubernetes", "", {"module.cluster.endpoint", "module.cluster.ca"}},
      {"providers.zn", 11, "helm", "", {"data.aws_eks_cluster_auth.this.token"}}};
  struct Case {
    std::string name;
    std::vector<helper::OutputReturn> outputs;
    std::string named;  // empty: no output is added, no step 3
  };
  // The names come from the references: "module.cluster.ca" gives "cluster_ca", and
  // "data.aws_eks_cluster_auth.this.token" gives "aws_eks_cluster_auth_this_token". An output that
  // already returns a reference is matched by its value and not by its name, which is why the
  // output "t" in the last case is enough to cover the token.
  const std::vector<Case> cases = {
      {"one to add",
       {{"endpoint", "module.cluster.endpoint"}, {"token", "data.aws_eks_cluster_auth.this.token"}},
       "it writes the output \"cluster_ca\" into"},
      {"three to add",
       {},
       "it writes the outputs \"cluster_endpoint\", \"cluster_ca\" and \"aws_eks_cluster_auth_this_token\" into"},
      {"none to add",
       {{"endpoint", "module.cluster.endpoint"},
        {"ca", "module.cluster.ca"},
        {"t", "data.aws_eks_cluster_auth.this.token"}},
       ""},
  };
  for (const auto& c : cases) {
    const std::vector<std::string> texts = ProviderBlocksWarnings(blocks, c.outputs);
    ASSERT_EQ(texts.size(), 1u) << c.name;
    // Found by its number and opening words. When every reference has an output already, nothing
    // new is written and this third step has to be absent.
    const size_t step = texts[0].find("\n3. No workspace state records these outputs yet");
    if (c.named.empty()) {
      EXPECT_EQ(step, std::string::npos) << c.name << "\n" << texts[0];
      continue;
    }
    ASSERT_NE(step, std::string::npos) << c.name << "\n" << texts[0];
    // Cut from the start of step 3, so that the names are looked for in that step and not in the
    // earlier ones, which may name the same outputs.
    const std::string three = texts[0].substr(step);
    EXPECT_NE(three.find(c.named +
                         " modularized_config/_stacks_generated/outputs.zncomponent.ozm with a \"# type =\" "
                         "line instead of a type. Before zn-migrate stacks execute, write in place of that line the "
                         "type of what the output returns"),
              std::string::npos)
        << c.name << "\n"
        << three;
  }
}

// A root variable named like an argument of the module call would replace
// that argument in the new root's call.
TEST(ValidatorTest, RefusesVariablesNamedLikeModuleArguments) {
  // The same six names that CheckVariableNamesForModuleCall holds. A name added there should be
  // added here too.
  for (std::string name : {"source", "version", "count", "for_each", "providers", "depends_on"}) {
    Workdir w("full");
    WriteText(w.dir() / "extra.zn", "variable \"" + name + "\" {\n  type = string\n}\n");
    EXPECT_EQ(RunUntouched(w), 1) << name;
    EXPECT_NE(w.ui().Text("error").find("Root variable \"" + name + "\" cannot be passed to the module call"),
              std::string::npos)
        << name << "\n" << w.ui().Text();
    // No question was asked, which shows that the refusal comes before the confirmation.
    EXPECT_TRUE(w.yes().asked.empty()) << name;
  }
}

TEST(ValidatorTest, RefusalsOfTheWorkingDirectory) {
  struct Case {
    // Each case starts from the full fixture and changes one thing, so the text shown can be put
    // down to that change. The status is kept per case because not every stop is a failure: a root
    // with nothing left to move and one without .zn files both end with 0.
    std::string name;
    std::function<void(const fs::path&)> change;
    int status;
    std::string shown;  // a text of the terminal
  };
  const std::vector<Case> cases = {
      {"no lock file", [](const fs::path& d) { fs::remove(d / ".zarnith.lock.ozm"); }, 1,
       "Zarnith lock file (.zarnith.lock.ozm) not found in the current working directory"},
      {"target exists", [](const fs::path& d) { fs::create_directories(d / "modularized_config"); }, 1,
       "Remove or rename the existing \"modularized_config\" directory and try again."},
      {"module outside",
       [](const fs::path& d) { WriteText(d / "extra.zn", "module \"shared\" {\n  source = \"../shared\"\n}\n"); }, 1,
       "Locally referenced modules are not under the current working directory"},
      // A module the root calls may call modules of its own: one that lies
      // outside is refused by the call and its file.
      {"nested call outside",
       [](const fs::path& d) {
         // From modules/vpc, two steps up reach the working directory and the third leaves it. The
         // root's own call of the module is fine, so this is found only by following the calls
         // inside.
         WriteText(d / "modules/vpc/inner.zn", "module \"lib\" {\n  source = \"../../../outside/lib\"\n}\n");
       },
       1,
       "The module call \"lib\" in modules/vpc/inner.zn, line 1, has the source \"../../../outside/lib\", which "
       "leads outside the current working directory"},
      {"nested call to nothing",
       [](const fs::path& d) {
         // Two steps up end in the working directory, so the source stays inside, but shared/lib
         // does not exist. The failure is that of the inspector, and the message has to say which
         // file made the call.
         WriteText(d / "modules/vpc/inner.zn", "module \"lib\" {\n  source = \"../../shared/lib\"\n}\n");
       },
       1, "Error inspecting the module in shared/lib, called from modules/vpc/inner.zn: "},
      {"no resources",
       [](const fs::path& d) {
         // Leaves a root whose content is a module call, with neither a managed resource nor a
         // data source, which is the condition InspectConfiguration tests for.
         fs::remove(d / "main.zn");
         fs::remove(d / "outputs.zn");
         WriteText(d / "main.zn", "module \"vpc\" {\n  source = \"./modules/vpc\"\n}\n");
       },
       0, "Zarnith configuration is fully modularized"},
      {"no cloud block",
       [](const fs::path& d) { WriteText(d / "zarnith.zn", "zarnith {\n  backend \"s3\" {}\n}\n"); }, 1,
       "Unsupported backend for modularization"},
      // The new root's variables file is written in the native syntax; a
      // declaration in JSON cannot be copied into it.
      {"variable in a JSON-syntax file",
       [](const fs::path& d) {
         // The file ends in .json, and that is what the check goes by; the variable itself is an
         // ordinary one.
         WriteText(d / "extra.zn.json", "{\"variable\": {\"extra\": {\"type\": \"string\"}}}\n");
       },
       1,
       "Root variables declared in JSON-syntax files cannot be carried into the modularized root: extra "
       "(extra.zn.json)"},
      {"no root files",
       [](const fs::path& d) {
         // The JSON file declares a resource, so the root does not count as fully modularized and
         // the run gets as far as the search for .zn files. There it stops, since JSON files alone
         // are not enough.
         for (const char* f : {"main.zn", "outputs.zn", "variables.zn", "zarnith.zn"}) fs::remove(d / f);
         WriteText(d / "main.zn.json", "{\"resource\": {\"null_resource\": {\"x\": {}}}}");
       },
       0, "No Zarnith files found in the current working directory, modularization cannot be performed."},
  };
  for (const auto& c : cases) {
    Workdir w("full");
    c.change(w.dir());
    // The change is made before this call, so it is part of the first snapshot.
    EXPECT_EQ(RunUntouched(w), c.status) << c.name;
    EXPECT_NE(w.ui().Text().find(c.shown), std::string::npos) << c.name << "\n" << w.ui().Text();
  }
}

TEST(ValidatorTest, LocalModuleFolders) {
  Workdir w("full");
  // The file may be empty: it is there so that the directory exists.
  WriteText(w.dir() / "modules/db/main.zn", "");
  // Three kinds of source besides the fixture's own call of modules/vpc: a folder below the root,
  // the root itself as "./", and a registry address, which is not local and must not show up in
  // the result.
  WriteText(w.dir() / "extra.zn",
            "module \"db\" {\n  source = \"./modules/db\"\n}\nmodule \"here\" {\n  source = \"./\"\n}\n"
            "module \"reg\" {\n  source = \"acme/net/aws\"\n}\n");
  createModContext c;
  c.cwd = w.dir().string();
  c.logger = testing::NewCapturingLogger(std::make_shared<base::testing::StringWriter>());
  auto [mod, err] = w.services().znFileOps->InspectZarnithConfig(c.cwd);
  ASSERT_FALSE(err) << err.Message();
  c.inspectionData = mod;
  sys::fileUtil fu;
  LocalModules got = validateLocallyRefencedMoulesIsUnderRoot(fu, c);
  ASSERT_FALSE(got.err);
  // The two lists differ on purpose. folders has the top folder of each source, so db and vpc
  // together give one "modules"; calledDirs has the cleaned path of each. The source "./" becomes
  // "." in both.
  EXPECT_EQ(got.folders, (std::vector<std::string>{".", "modules"}));
  EXPECT_EQ(got.calledDirs, (std::vector<std::string>{".", "modules/db", "modules/vpc"}));
  EXPECT_TRUE(got.outside.empty());
}

// The folders copied into the child: the root's top folders, and each
// module directory that their modules reach through calls of their own,
// unless a folder of the list holds it already.
TEST(ValidatorTest, FoldersOfModulesThatCallModules) {
  struct Case {
    const char* name;
    std::map<std::string, std::string> calls;  // module directory -> its call's source
    std::vector<std::string> want;
  };
  // Sources are relative to the module that makes the call. In "to the end", modules/vpc leads to
  // shared/lib, whose "../util" is shared/util, so two steps are followed. With "../" instead,
  // shared is reached, which holds shared/lib and so stands alone. The last case goes round in a
  // circle through the root and has to come to an end without adding anything.
  const Case cases[] = {
      {"no nested calls", {}, {"modules"}},
      {"beside the root's folder", {{"modules/vpc", "../../shared/lib"}}, {"modules", "shared/lib"}},
      {"to the end",
       {{"modules/vpc", "../../shared/lib"}, {"shared/lib", "../util"}},
       {"modules", "shared/lib", "shared/util"}},
      {"inside a folder copied already", {{"modules/vpc", "../db"}}, {"modules"}},
      {"a called folder that holds another",
       {{"modules/vpc", "../../shared/lib"}, {"shared/lib", "../"}},
       {"modules", "shared"}},
      {"back to the root and round", {{"modules/vpc", "../.."}, {"modules/db", "../vpc"}}, {"modules"}},
  };
  for (const auto& c : cases) {
    Workdir w("full");
    // Made for every case, also where nothing calls them, which shows that a folder is added
    // because a call reaches it and not because it is there.
    for (const char* dir : {"modules/db", "shared/lib", "shared/util"}) WriteText(w.dir() / dir / "main.zn", "");
    for (const auto& [dir, source] : c.calls) {
      WriteText(w.dir() / dir / "calls.zn", "module \"m\" {\n  source = \"" + source + "\"\n}\n");
    }
    auto ops = w.services().znFileOps;
    helper::ModuleInspector inspect = [&](const std::string& dir) { return ops->InspectZarnithConfig(dir); };
    // The arguments are what the root's own calls would give: "." and the top folder, then the two
    // modules called. "modules" covers both, so whatever else appears in the result came from a
    // nested call.
    auto [got, err] = WithCalledModules(inspect, w.dir().string(), {".", "modules"}, {"modules/db", "modules/vpc"});
    ASSERT_FALSE(err) << c.name << ": " << err.Message();
    // "." is in each result and stays first, so the cases leave it out.
    std::vector<std::string> want = {"."};
    want.insert(want.end(), c.want.begin(), c.want.end());
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(WorkspacesTest, DeclinedOrNoneFound) {
  {
    Workdir w("full");
    w.yes().answers = {false};
    // Declining is the user's choice and not an error: status 0 and an unchanged directory.
    EXPECT_EQ(RunUntouched(w), 0);
    EXPECT_NE(w.ui().Text("output").find("Operation canceled"), std::string::npos);
  }
  {
    Workdir w("full");
    // The mock answers with an empty list and no error, the case in which getWorkspacesUsingCli
    // has to make up an error of its own. The default answer to the question lets the run get that
    // far.
    ON_CALL(w.ops(), GetWorkspaces)
        .WillByDefault(::testing::Return(base::Result<std::vector<std::string>>{{}, {}}));
    EXPECT_EQ(RunUntouched(w), 1);
    EXPECT_NE(w.ui().Text("error").find("no Ulv Zarnith workspaces were found associated with the configuration"),
              std::string::npos)
        << w.ui().Text();
  }
}

}  // namespace
}  // namespace modcreate
