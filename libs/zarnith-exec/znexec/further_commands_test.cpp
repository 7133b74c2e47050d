// The commands beyond those the migration runs: their command lines, gates
// and results, on the stand-in tool.
#include <gtest/gtest.h>

#include "libs/base/core/testing/string_writer.h"
#include "libs/zarnith-exec/znexec/testing/testutil.h"
#include "libs/zarnith-json/log.h"

namespace znexec {
namespace {

using testing::Fixture;
using base::testing::StringWriter;

const base::Context kCtx;

// Each case makes one call and compares every command line it caused, so the table pins flag
// order, defaults and whether the version was asked for. Plain destroy expects no version query,
// while destroy JSON does, because it passes a gate. Defaults differ by command: destroy writes
// -lock-timeout=0s unasked, taint writes no time-out, and state push turns locking off.
TEST(FurtherCommands, CommandLines) {
  struct Case {
    std::string name;
    std::string tool_version;
    std::function<base::Error(Zarnith&)> call;
    std::vector<std::string> runs;
  };
  auto w = std::make_shared<StringWriter>();
  // The graph cases show the 0.15.0 cut-off: from there the plan is -plan=p, before it a bare p
  // ahead of the flags. An option can cause a version query and still leave no flag: workspace
  // delete with LockTimeout("0s") asks for the version but writes no time-out, while 5s is
  // written. For state push, LockTimeout("") removes the default -lock-timeout=0s, as an empty
  // string means no flag.
  const Case cases[] = {
      {"destroy",
       "1.9.0",
       [](Zarnith& tf) { return tf.Destroy(kCtx); },
       {"destroy -no-color -auto-approve -input=false -lock-timeout=0s -lock=true -parallelism=10 -refresh=true"}},
      {"destroy with options",
       "1.9.0",
       [](Zarnith& tf) {
         // Targets and variables are passed interleaved but come out grouped by kind, each group
         // in call order: t.one, t.two, then a=1, b=2. Backup is passed fifth, yet its flag comes
         // first among the options.
         return tf.Destroy(kCtx, Var("a=1"), Target("t.one"), Var("b=2"), Target("t.two"), Backup("b"), State("s"),
                           StateOut("so"), VarFile("f.vars"), Lock(false), LockTimeout("3s"), Parallelism(2),
                           Refresh(false), Dir("d"));
       },
       {"destroy -no-color -auto-approve -input=false -backup=b -lock-timeout=3s -state=s -state-out=so "
        "-var-file=f.vars -lock=false -parallelism=2 -refresh=false -target=t.one -target=t.two -var a=1 -var b=2 d"}},
      {"destroy json, directory last",
       "1.9.0",
       [w](Zarnith& tf) { return tf.DestroyJSON(kCtx, w, Dir("d")); },
       {"version -json",
        "destroy -no-color -auto-approve -input=false -lock-timeout=0s -lock=true -parallelism=10 -refresh=true "
        "-json d"}},
      {"refresh",
       "1.9.0",
       [](Zarnith& tf) { return tf.Refresh(kCtx, Target("t"), Var("a=1"), Dir("d")); },
       {"refresh -no-color -input=false -lock-timeout=0s -lock=true -target=t -var a=1 d"}},
      {"refresh json",
       "1.9.0",
       [w](Zarnith& tf) { return tf.RefreshJSON(kCtx, w, Dir("d")); },
       {"version -json", "refresh -no-color -input=false -lock-timeout=0s -lock=true -json d"}},
      {"import",
       "1.9.0",
       [](Zarnith& tf) {
         return tf.Import(kCtx, "a.b", "id-1", Config("c"), AllowMissingConfig(true), VarFile("f"), Var("x=1"));
       },
       {"import -no-color -input=false -config=c -lock-timeout=0s -var-file=f -lock=true -allow-missing-config "
        "-var x=1 a.b id-1"}},
      {"graph with a plan on 0.15.0",
       "0.15.0",
       [](Zarnith& tf) { return tf.Graph(kCtx, GraphPlan("p")).err; },
       {"version -json", "graph -plan=p"}},
      {"graph with a plan on 0.14.11",
       "0.14.11",
       [](Zarnith& tf) { return tf.Graph(kCtx, GraphPlan("p"), DrawCycles(true), GraphType("plan")).err; },
       {"version -json", "graph p -draw-cycles -type=plan"}},
      {"providers lock",
       "1.9.0",
       [](Zarnith& tf) {
         // Repeated platforms add up in call order. The provider is passed between them but is
         // positional, so it goes behind the flags.
         return tf.ProvidersLock(kCtx, FSMirror("m"), Platform("linux_amd64"), Provider("example/null"),
                                 Platform("darwin_arm64"));
       },
       {"version -json", "providers lock -fs-mirror=m -platform=linux_amd64 -platform=darwin_arm64 example/null"}},
      {"get", "1.9.0", [](Zarnith& tf) { return tf.Get(kCtx); }, {"get -no-color -update=false"}},
      {"get with options",
       "1.9.0",
       [](Zarnith& tf) { return tf.Get(kCtx, Update(true), Dir("d")); },
       {"get -no-color -update=true d"}},
      {"test",
       "1.9.0",
       [w](Zarnith& tf) { return tf.Test(kCtx, w, TestsDirectory("t")); },
       {"version -json", "test -json -tests-directory=t"}},
      {"0.12upgrade on 0.12.31",
       "0.12.31",
       [](Zarnith& tf) { return tf.Upgrade012(kCtx, Force(true), Dir("d")); },
       {"version -json", "0.12upgrade -no-color -yes -force d"}},
      {"0.13upgrade on 0.13.7",
       "0.13.7",
       [](Zarnith& tf) { return tf.Upgrade013(kCtx); },
       {"version -json", "0.13upgrade -no-color -yes"}},
      {"fmt write",
       "1.9.0",
       [](Zarnith& tf) { return tf.FormatWrite(kCtx, Recursive(true), Dir("d")); },
       {"version -json", "fmt -no-color -write=true -list=false -diff=false -recursive d"}},
      {"fmt check",
       "1.9.0",
       [](Zarnith& tf) { return tf.FormatCheck(kCtx).err; },
       {"version -json", "fmt -no-color -write=false -list=true -diff=false -check=true"}},
      {"state pull", "1.9.0", [](Zarnith& tf) { return tf.StatePull(kCtx).err; }, {"state pull"}},
      {"state push",
       "1.9.0",
       [](Zarnith& tf) { return tf.StatePush(kCtx, "s.json"); },
       {"state push -lock=false -lock-timeout=0s s.json"}},
      {"state push with options",
       "1.9.0",
       [](Zarnith& tf) { return tf.StatePush(kCtx, "s.json", Force(true), Lock(true), LockTimeout("")); },
       {"state push -force -lock=true s.json"}},
      {"state rm",
       "1.9.0",
       [](Zarnith& tf) { return tf.StateRm(kCtx, "a.b"); },
       {"state rm -no-color -lock-timeout=0s -lock=true a.b"}},
      {"state rm with options",
       "1.9.0",
       [](Zarnith& tf) {
         // Lock and LockTimeout are left out here, so their defaults appear between the given
         // options: -lock-timeout=0s after -backup-out and -lock=true after -state-out.
         return tf.StateRm(kCtx, "a.b", Backup("b"), BackupOut("bo"), State("s"), StateOut("so"), DryRun(true));
       },
       {"state rm -no-color -backup=b -backup-out=bo -lock-timeout=0s -state=s -state-out=so -lock=true -dry-run "
        "a.b"}},
      {"taint",
       "1.9.0",
       [](Zarnith& tf) { return tf.Taint(kCtx, "a.b"); },
       {"version -json", "taint -no-color -lock=true a.b"}},
      {"untaint with options",
       "1.9.0",
       [](Zarnith& tf) { return tf.Untaint(kCtx, "a.b", LockTimeout("1s"), State("s"), AllowMissing(true)); },
       {"version -json", "untaint -no-color -lock-timeout=1s -state=s -lock=true -allow-missing a.b"}},
      {"force-unlock",
       "1.9.0",
       [](Zarnith& tf) { return tf.ForceUnlock(kCtx, "lock-1"); },
       {"force-unlock -no-color -force lock-1"}},
      {"force-unlock with a directory on 0.14.11",
       "0.14.11",
       [](Zarnith& tf) { return tf.ForceUnlock(kCtx, "lock-1", Dir("d")); },
       {"version -json", "force-unlock -no-color -force lock-1 d"}},
      {"workspace delete",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "dev"); },
       {"workspace delete -no-color dev"}},
      {"workspace delete, lock time-out 0s",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "dev", LockTimeout("0s")); },
       {"version -json", "workspace delete -no-color dev"}},
      {"workspace delete, lock time-out 5s",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "dev", LockTimeout("5s")); },
       {"version -json", "workspace delete -no-color -lock-timeout=5s dev"}},
      {"workspace delete without lock on 0.12.0",
       "0.12.0",
       [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "dev", Lock(false), Force(true)); },
       {"version -json", "workspace delete -no-color -force -lock=false dev"}},
      {"workspace new",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceNew(kCtx, "dev", CopyState("old.json"), LockTimeout("2s"), Lock(false)); },
       {"version -json", "workspace new -no-color -lock-timeout=2s -lock=false -state=old.json dev"}},
      {"workspace select",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceSelect(kCtx, "dev"); },
       {"workspace select -no-color dev"}},
      {"workspace show",
       "1.9.0",
       [](Zarnith& tf) { return tf.WorkspaceShow(kCtx).err; },
       {"version -json", "workspace show -no-color"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"FAKE_VERSION", c.tool_version}});
    // Comparing the text, rather than testing for an error, puts the actual message into a failure
    // report.
    EXPECT_EQ(c.call(*f.tf).Message(), "<nil>");
    EXPECT_EQ(f.Runs(), c.runs);
  }
}

// The refusals include a tool version outside a gate's range, a blank or unsupported path, and a
// caller's value that starts with a dash. A call may ask for the version, but the command itself
// must not run.
TEST(FurtherCommands, RefusedBeforeAnyRun) {
  struct Case {
    std::string name;
    std::string tool_version;
    std::function<base::Error(Zarnith&)> call;
    std::string message;
  };
  auto w = std::make_shared<StringWriter>();
  // QueryJSON returns its refusal directly, so this callback only has to exist for the call to
  // compile.
  auto yield = [](const NextMessage&) { return true; };
  // Common tail of the last group of messages; the part put before it names the kind of argument
  // and quotes the refused value. A single "-" counts as beginning with a dash too, as the
  // workspace select case shows.
  const std::string flag = " begins with \"-\": the tool would read it as a flag";
  // Upper bounds are exclusive, so 0.13.0 itself is refused for 0.12upgrade, whose range is 0.12.0
  // to 0.13.0. Lower bounds are inclusive, and 0.7.6 falls just short of 0.7.7 for fmt. The two
  // blank state path cases pin the order of the checks: on 0.11.0 the version error comes back, on
  // 1.9.0 the blank path error, so the gate runs first. The dash path for fmt has a message of its
  // own that points to FormatString, since there "-" means standard input rather than a flag.
  const Case cases[] = {
      {"destroy json on 0.15.2", "0.15.2", [w](Zarnith& tf) { return tf.DestroyJSON(kCtx, w); },
       "zarnith destroy -json was added in 0.15.3: unexpected version 0.15.2 (min: 0.15.3, max: -)"},
      {"refresh json on 0.15.2", "0.15.2", [w](Zarnith& tf) { return tf.RefreshJSON(kCtx, w); },
       "zarnith refresh -json was added in 0.15.3: unexpected version 0.15.2 (min: 0.15.3, max: -)"},
      {"query on 1.13.0", "1.13.0", [yield](Zarnith& tf) { return tf.QueryJSON(kCtx, yield); },
       "zarnith query -json was added in 1.14.0: unexpected version 1.13.0 (min: 1.14.0, max: -)"},
      {"show on 0.11.0", "0.11.0", [](Zarnith& tf) { return tf.Show(kCtx).err; },
       "zarnith show -json was added in 0.12.0: unexpected version 0.11.0 (min: 0.12.0, max: -)"},
      {"blank state path on 0.11.0", "0.11.0", [](Zarnith& tf) { return tf.ShowStateFile(kCtx, "").err; },
       "zarnith show -json was added in 0.12.0: unexpected version 0.11.0 (min: 0.12.0, max: -)"},
      {"blank state path", "1.9.0", [](Zarnith& tf) { return tf.ShowStateFile(kCtx, "").err; },
       "statePath cannot be blank: use Show() if not passing statePath"},
      {"blank plan path", "1.9.0", [](Zarnith& tf) { return tf.ShowPlanFile(kCtx, "").err; },
       "planPath cannot be blank: use Show() if not passing planPath"},
      {"blank raw plan path", "1.9.0", [](Zarnith& tf) { return tf.ShowPlanFileRaw(kCtx, "").err; },
       "planPath cannot be blank: use Show() if not passing planPath"},
      {"draw cycles on 0.4.9", "0.4.9", [](Zarnith& tf) { return tf.Graph(kCtx, DrawCycles(true)).err; },
       "-draw-cycles was first introduced in Zarnith 0.5.0: unexpected version 0.4.9 (min: 0.5.0, max: -)"},
      {"graph type on 0.7.0", "0.7.0", [](Zarnith& tf) { return tf.Graph(kCtx, GraphType("plan")).err; },
       "-graph-type was first introduced in Zarnith 0.8.0: unexpected version 0.7.0 (min: 0.8.0, max: -)"},
      {"providers lock on 0.13.7", "0.13.7", [](Zarnith& tf) { return tf.ProvidersLock(kCtx); },
       "zarnith providers lock was added in 0.14.0: unexpected version 0.13.7 (min: 0.14.0, max: -)"},
      {"metadata functions on 1.3.0", "1.3.0", [](Zarnith& tf) { return tf.MetadataFunctions(kCtx).err; },
       "zarnith metadata functions was added in 1.4.0: unexpected version 1.3.0 (min: 1.4.0, max: -)"},
      {"test on 1.5.7", "1.5.7", [w](Zarnith& tf) { return tf.Test(kCtx, w); },
       "zarnith test was added in 1.6.0: unexpected version 1.5.7 (min: 1.6.0, max: -)"},
      {"0.12upgrade on 0.13.0", "0.13.0", [](Zarnith& tf) { return tf.Upgrade012(kCtx); },
       "zarnith 0.12upgrade is only supported in 0.12 releases: unexpected version 0.13.0 (min: 0.12.0, max: "
       "0.13.0)"},
      {"0.13upgrade on 0.14.0", "0.14.0", [](Zarnith& tf) { return tf.Upgrade013(kCtx); },
       "zarnith 0.13upgrade is only supported in 0.13 releases: unexpected version 0.14.0 (min: 0.13.0, max: "
       "0.14.0)"},
      {"fmt on 0.7.6", "0.7.6", [](Zarnith& tf) { return tf.FormatWrite(kCtx); },
       "fmt was first introduced in Zarnith 0.7.7: unexpected version 0.7.6 (min: 0.7.7, max: -)"},
      {"fmt recursive on 0.11.14", "0.11.14", [](Zarnith& tf) { return tf.FormatCheck(kCtx, Recursive(true)).err; },
       "-recursive was added to fmt in Zarnith 0.12: unexpected version 0.11.14 (min: 0.12.0, max: -)"},
      {"fmt write on standard input", "1.9.0", [](Zarnith& tf) { return tf.FormatWrite(kCtx, Dir("-")); },
       "a path of \"-\" is not supported for this method, please use FormatString"},
      {"fmt check on standard input", "1.9.0", [](Zarnith& tf) { return tf.FormatCheck(kCtx, Dir("-")).err; },
       "a path of \"-\" is not supported for this method, please use FormatString"},
      {"taint on 0.4.0", "0.4.0", [](Zarnith& tf) { return tf.Taint(kCtx, "a.b"); },
       "taint was first introduced in Zarnith 0.4.1: unexpected version 0.4.0 (min: 0.4.1, max: -)"},
      {"untaint on 0.6.12", "0.6.12", [](Zarnith& tf) { return tf.Untaint(kCtx, "a.b"); },
       "untaint was first introduced in Zarnith 0.6.13: unexpected version 0.6.12 (min: 0.6.13, max: -)"},
      {"force-unlock directory on 0.15.0", "0.15.0",
       [](Zarnith& tf) { return tf.ForceUnlock(kCtx, "lock-1", Dir("d")); },
       "[DIR] option was removed in Zarnith v0.15.0"},
      {"workspace delete lock on 0.11.14", "0.11.14",
       [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "dev", Lock(false)); },
       "-lock and -lock-timeout were added to workspace delete in Zarnith 0.12: unexpected version 0.11.14 (min: "
       "0.12.0, max: -)"},
      {"workspace new lock time-out on 0.11.14", "0.11.14",
       [](Zarnith& tf) { return tf.WorkspaceNew(kCtx, "dev", LockTimeout("1s")); },
       "-lock and -lock-timeout were added to workspace new in Zarnith 0.12: unexpected version 0.11.14 (min: "
       "0.12.0, max: -)"},
      {"workspace show on 0.9.11", "0.9.11", [](Zarnith& tf) { return tf.WorkspaceShow(kCtx).err; },
       "workspace show was first introduced in Zarnith 0.10.0: unexpected version 0.9.11 (min: 0.10.0, max: -)"},
      // Values from callers that the tool would take for flags.
      {"state rm", "1.9.0", [](Zarnith& tf) { return tf.StateRm(kCtx, "-dry-run"); },
       "resource address \"-dry-run\"" + flag},
      {"state mv", "1.9.0", [](Zarnith& tf) { return tf.StateMv(kCtx, "a.b", "-backup=x"); },
       "destination address \"-backup=x\"" + flag},
      {"state push", "1.9.0", [](Zarnith& tf) { return tf.StatePush(kCtx, "-force"); },
       "state file path \"-force\"" + flag},
      {"taint", "1.9.0", [](Zarnith& tf) { return tf.Taint(kCtx, "-allow-missing"); },
       "resource address \"-allow-missing\"" + flag},
      {"import", "1.9.0", [](Zarnith& tf) { return tf.Import(kCtx, "a.b", "-config=x"); },
       "import identifier \"-config=x\"" + flag},
      {"force-unlock", "1.9.0", [](Zarnith& tf) { return tf.ForceUnlock(kCtx, "-x"); }, "lock id \"-x\"" + flag},
      {"workspace delete", "1.9.0", [](Zarnith& tf) { return tf.WorkspaceDelete(kCtx, "-force"); },
       "workspace name \"-force\"" + flag},
      {"workspace new", "1.9.0", [](Zarnith& tf) { return tf.WorkspaceNew(kCtx, "-lock=false"); },
       "workspace name \"-lock=false\"" + flag},
      {"workspace select", "1.9.0", [](Zarnith& tf) { return tf.WorkspaceSelect(kCtx, "-"); },
       "workspace name \"-\"" + flag},
      {"show state file", "1.9.0", [](Zarnith& tf) { return tf.ShowStateFile(kCtx, "-x").err; },
       "state file path \"-x\"" + flag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"FAKE_VERSION", c.tool_version}});
    EXPECT_EQ(c.call(*f.tf).Message(), c.message);
    // Version detection is the one command allowed. The loop also passes with no runs at all, as
    // when a check refuses the value before the version is needed.
    for (const auto& run : f.Runs()) EXPECT_EQ(run, "version -json");
  }
}

// Status 0 means formatted, 3 means the listed files need formatting, and any other is an error.
// With status 2 the tool also prints a name, yet the result stays empty, so a failed run's output
// can't be mistaken for a list.
TEST(FurtherCommands, FormatCheck) {
  struct Case {
    std::string exit, stdout_text;
    bool formatted;
    std::vector<std::string> files;
    std::string error;
  };
  // The second output splits into "main.zn" with a carriage return, an empty line and
  // "sub/vars.zn" with spaces around it. Trimming removes the carriage return and the spaces, and
  // the empty line is dropped, which leaves two files in the tool's order.
  const Case cases[] = {
      {"0", "", true, {}, ""},
      {"3", "main.zn\\r\\n\\n  sub/vars.zn \\n", false, {"main.zn", "sub/vars.zn"}, ""},
      {"2", "main.zn\\n", false, {}, "exit status 2\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    Fixture f({{"FAKE_FMT_EXIT", c.exit}, {"FAKE_FMT_STDOUT", c.stdout_text}});
    auto [result, err] = f.tf->FormatCheck(kCtx);
    EXPECT_EQ(result.formatted, c.formatted);
    EXPECT_EQ(result.files, c.files);
    EXPECT_EQ(err.Message(), c.error.empty() ? "<nil>" : c.error);
  }
}

// FAKE_FMT_CAT has the fake tool copy its input to its output, so getting the same text back shows
// both that the configuration was fed to standard input and that the output was captured.
TEST(FurtherCommands, FormatStringUsesStandardInput) {
  Fixture f({{"FAKE_FMT_CAT", "1"}});
  auto [out, err] = f.tf->FormatString(kCtx, "a = 1\nb = 2\n");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(out, "a = 1\nb = 2\n");
  // The version check for fmt ran first, so the last run is the one of interest; its "-" is the
  // path that stands for standard input.
  EXPECT_EQ(f.Runs().back(), "fmt -no-color -");
}

// WorkspaceShow trims the line end from the name, while StatePull and Graph hand back the output
// as printed, line feeds included.
TEST(FurtherCommands, TextResults) {
  Fixture f({{"FAKE_WORKSPACE_STDOUT", "dev\\n"},
             {"FAKE_STATE_STDOUT", "{\\n  \"version\": 4\\n}\\n"},
             {"FAKE_GRAPH_STDOUT", "digraph {\\n}\\n"}});
  auto [name, err] = f.tf->WorkspaceShow(kCtx);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(name, "dev");
  EXPECT_EQ(f.tf->StatePull(kCtx).value, "{\n  \"version\": 4\n}\n");
  EXPECT_EQ(f.tf->Graph(kCtx).value, "digraph {\n}\n");

  // The tool prints a name and still fails; the status decides, so the value stays empty and the
  // name is not returned.
  Fixture g({{"FAKE_WORKSPACE_EXIT", "1"}, {"FAKE_WORKSPACE_STDOUT", "dev\\n"}});
  auto r = g.tf->WorkspaceShow(kCtx);
  EXPECT_EQ(r.err.Message(), "exit status 1\n");
  EXPECT_EQ(r.value, "");
}

// Each block gives a command one document and checks what the decoder makes of it: numbers beyond
// double precision, a missing format version, raw JSON values for outputs. The default for numbers
// differs: Show keeps the digits, while ShowPlanFile rounds through a double unless told
// otherwise.
TEST(FurtherCommands, JSONResults) {
  // The number has 20 digits. Near 1.2e19 neighbouring doubles are 2048 apart, so a double can't
  // hold it exactly, and the shortest text that reads back as the same double is 12345678901234567
  // followed by three zeros.
  const std::string state =
      R"({"format_version":"1.0","values":{"root_module":{"resources":[{"address":"a.b","schema_version":0,)"
      R"("values":{"n":12345678901234567890}}]}}})";
  {
    Fixture f({{"FAKE_SHOW_STDOUT", state}});
    auto [st, err] = f.tf->Show(kCtx);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(st.Values->RootModule->Resources.at(0).AttributeValues.at("n").Text(), "12345678901234567890");
    auto [rounded, rerr] = f.tf->ShowStateFile(kCtx, "s.json", UseJSONNumber(false));
    ASSERT_FALSE(rerr) << rerr.Message();
    EXPECT_EQ(rounded.Values->RootModule->Resources.at(0).AttributeValues.at("n").Text(), "12345678901234567000");
    EXPECT_EQ(f.Runs().back(), "show -json -no-color s.json");
  }
  {
    // The document is valid JSON, but without format_version it is refused with a message of its
    // own instead of passing as an empty plan.
    Fixture f({{"FAKE_SHOW_STDOUT", R"({"planned_values":{}})"}});
    EXPECT_EQ(f.tf->ShowPlanFile(kCtx, "p.out").err.Message(), "unexpected plan input, format version is missing");
  }
  {
    // Same number, opposite default: the first call rounds it, and UseJSONNumber(true) on the
    // second keeps all 20 digits.
    Fixture f({{"FAKE_SHOW_STDOUT", R"({"format_version":"1.2","variables":{"v":{"value":12345678901234567890}}})"}});
    EXPECT_EQ(f.tf->ShowPlanFile(kCtx, "p.out").value.Variables.at("v").Value.Text(), "12345678901234567000");
    EXPECT_EQ(f.tf->ShowPlanFile(kCtx, "p.out", UseJSONNumber(true)).value.Variables.at("v").Value.Text(),
              "12345678901234567890");
  }
  {
    // Schemas follow the same rule as plans: an empty set without format_version is an error. The
    // command line can still be checked, because the tool had to run to produce the document.
    Fixture f({{"FAKE_PROVIDERS_STDOUT", R"({"provider_schemas":{}})"}});
    EXPECT_EQ(f.tf->ProvidersSchema(kCtx).err.Message(), "unexpected provider schema data, format version is missing");
    EXPECT_EQ(f.Runs().back(), "providers schema -json -no-color");
  }
  {
    Fixture f(
        {{"FAKE_METADATA_STDOUT", R"({"format_version":"1.0","function_signatures":{"f":{"return_type":"string"}}})"}});
    auto [fns, err] = f.tf->MetadataFunctions(kCtx);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(fns.Signatures.count("f"), 1u);
    EXPECT_EQ(f.Runs().back(), "metadata functions -json");
  }
  {
    // Type and Value are kept as raw JSON text, so the expected strings include their quotation
    // marks. The sensitive flag is reported but doesn't hide the value.
    Fixture f({{"FAKE_OUTPUT_STDOUT", R"({"id":{"sensitive":true,"type":"string","value":"x"}})"}});
    auto [outputs, err] = f.tf->Output(kCtx, State("s"));
    ASSERT_FALSE(err) << err.Message();
    EXPECT_TRUE(outputs.at("id").Sensitive);
    EXPECT_EQ(outputs.at("id").Type.text, "\"string\"");
    EXPECT_EQ(outputs.at("id").Value.text, "\"x\"");
    EXPECT_EQ(f.Runs().back(), "output -no-color -json -state=s");
  }
}

// Messages arrive through the callback in the tool's order, followed by a step without a message
// that carries the run's error, if any.
TEST(FurtherCommands, QueryMessages) {
  const std::string lines =
      R"({"type":"list_start","@message":"a","list_start":{"address":"list.x","resource_type":"t"}}\n)"
      R"({"type":"list_complete","@message":"b","list_complete":{"address":"list.x","resource_type":"t","total":0}}\n)";
  Fixture f({{"FAKE_VERSION", "1.14.0"}, {"FAKE_QUERY_STDOUT", lines}});
  std::vector<std::string> seen;
  // Starts as an error, so if the closing step never comes the check on final_err fails with this
  // text rather than passing by default.
  base::Error final_err = base::Error::New("no final step");
  // The direct return value covers a call that was refused, as on 1.13.0; the outcome of the run
  // comes with the closing step.
  ASSERT_FALSE(f.tf->QueryJSON(
      kCtx,
      [&](const NextMessage& m) {
        // Msg is unset on the closing step, and Err then holds the outcome, empty on success.
        if (m.Msg) {
          seen.push_back(m.Msg->Message());
        } else {
          final_err = m.Err;
        }
        return true;
      },
      GenerateConfigOut("gen.zn"), Dir("d")));
  EXPECT_EQ(seen, (std::vector<std::string>{"a", "b"}));
  EXPECT_FALSE(final_err) << final_err.Message();
  EXPECT_EQ(f.Runs().back(), "query -no-color -generate-config-out=gen.zn -json d");
}

}  // namespace
}  // namespace znexec
