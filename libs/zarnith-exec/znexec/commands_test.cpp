/*
 * Checks the exact command lines the driver sends to the tool, the refusals it makes before
 * running a command, and how exit status and output become results. Each test builds a Fixture
 * whose FAKE_ variables steer a fake tool, makes a call through f.tf, and compares the error, the
 * decoded result or f.Runs(), the recorded command lines in order. A "version -json" among those
 * runs is the driver detecting the tool version, which happens when a call or one of its options
 * depends on it.
 */
#include <gtest/gtest.h>

#include "libs/base/core/testing/string_writer.h"
#include "libs/zarnith-exec/znexec/testing/testutil.h"

namespace znexec {
namespace {

using testing::Fixture;
using base::testing::StringWriter;

const base::Context kCtx;

TEST(Commands, CommandLines) {
  struct Case {
    std::string name;
    std::string tool_version;
    std::function<base::Error(Zarnith&)> call;
    // The full list in order, version detection included, so an extra or missing version query
    // fails a case just as a wrong flag does.
    std::vector<std::string> runs;
  };
  auto w = std::make_shared<StringWriter>();
  // A release candidate counts as its release at the 0.15.0 cut-off: 0.15.0-rc1 gets the same init
  // line as 1.9.0, while 0.14.11 still gets -lock, -lock-timeout, -get-plugins and
  // -verify-plugins.
  const Case cases[] = {
      {"init", "1.9.0", [](Zarnith& tf) { return tf.Init(kCtx); },
       {"version -json", "init -no-color -input=false -backend=true -get=true -upgrade=false"}},
      {"init on an old tool", "0.14.11", [](Zarnith& tf) { return tf.Init(kCtx); },
       {"version -json",
        "init -no-color -input=false -lock-timeout=0s -backend=true -get=true -upgrade=false -lock=true "
        "-get-plugins=true -verify-plugins=true"}},
      {"init on a release candidate of 0.15.0", "0.15.0-rc1", [](Zarnith& tf) { return tf.Init(kCtx); },
       {"version -json", "init -no-color -input=false -backend=true -get=true -upgrade=false"}},
      {"init with options", "1.9.0",
       [](Zarnith& tf) {
         // The flags come out in the driver's fixed order, not the caller's: Reconfigure is passed
         // before ForceCopy, yet -force-copy is written first. Repeated BackendConfig options add
         // up in call order, a=1 then b=2, and the directory goes last as a positional argument.
         return tf.Init(kCtx, FromModule("mod"), Upgrade(true), Reconfigure(true), ForceCopy(true),
                        BackendConfig("a=1"), BackendConfig("b=2"), PluginDir("p"), Dir("sub"));
       },
       {"version -json",
        "init -no-color -input=false -from-module=mod -backend=true -get=true -upgrade=true -force-copy "
        "-reconfigure -backend-config=a=1 -backend-config=b=2 -plugin-dir=p sub"}},
      {"init json", "1.9.0", [w](Zarnith& tf) { return tf.InitJSON(kCtx, w, Dir("sub")); },
       {"version -json", "init -no-color -input=false -backend=true -get=true -upgrade=false -json sub"}},
      {"plan json", "1.9.0", [w](Zarnith& tf) { return tf.PlanJSON(kCtx, w).err; },
       {"version -json",
        "plan -no-color -input=false -detailed-exitcode -lock-timeout=0s -lock=true -parallelism=10 -refresh=true "
        "-json"}},
      {"plan with options", "1.9.0",
       [](Zarnith& tf) {
         // Both -refresh=true and -refresh-only are expected, since the refresh default is written
         // out even in that mode. A variable takes two arguments, -var and k=v, which the record
         // joins with a space. The list holds one version query for the whole call.
         return tf.Plan(kCtx, Out("p.out"), State("s"), VarFile("a.vars"), Lock(false), LockTimeout("5s"),
                        Parallelism(3), RefreshOnly(true), Replace("x.a"), Destroy(true), Target("t.b"),
                        Var("k=v"), Dir("d"))
             .err;
       },
       {"version -json",
        "plan -no-color -input=false -detailed-exitcode -lock-timeout=5s -out=p.out -state=s -var-file=a.vars "
        "-lock=false -parallelism=3 -refresh=true -refresh-only -replace=x.a -destroy -target=t.b -var k=v d"}},
      {"apply json, parallelism 1", "1.9.0", [w](Zarnith& tf) { return tf.ApplyJSON(kCtx, w, Parallelism(1)); },
       {"version -json", "apply -no-color -auto-approve -input=false -lock=true -parallelism=1 -refresh=true -json"}},
      {"apply, the last parallelism wins", "1.9.0",
       [](Zarnith& tf) { return tf.Apply(kCtx, Parallelism(1), Parallelism(5)); },
       {"apply -no-color -auto-approve -input=false -lock=true -parallelism=5 -refresh=true"}},
      {"apply with options", "1.9.0",
       [](Zarnith& tf) {
         // Destroy is version-gated on apply, so this case expects the version query that the
         // parallelism-only case above does without. When LockTimeout is not passed, apply writes
         // no -lock-timeout at all, unlike plan, which writes 0s.
         return tf.Apply(kCtx, Backup("b"), LockTimeout("1s"), State("s"), StateOut("so"), VarFile("f"),
                         Refresh(false), Destroy(true), Target("t"), Var("a=b"), Dir("plan.out"));
       },
       {"version -json",
        "apply -no-color -auto-approve -input=false -backup=b -lock-timeout=1s -state=s -state-out=so -var-file=f "
        "-lock=true -parallelism=10 -refresh=false -destroy -target=t -var a=b plan.out"}},
      {"validate", "1.9.0", [](Zarnith& tf) { return tf.Validate(kCtx).err; },
       {"version -json", "validate -no-color -json"}},
      {"workspace list", "1.9.0", [](Zarnith& tf) { return tf.WorkspaceList(kCtx).err; },
       {"workspace list -no-color"}},
      {"state mv", "1.9.0", [](Zarnith& tf) { return tf.StateMv(kCtx, "a.b", "a.c"); },
       {"state mv -no-color -lock-timeout=0s -lock=true a.b a.c"}},
      {"state mv with options", "1.9.0",
       [](Zarnith& tf) {
         return tf.StateMv(kCtx, "a.b", "a.c", Backup("b"), BackupOut("bo"), State("s"), StateOut("so"),
                           Lock(false), DryRun(true));
       },
       {"state mv -no-color -backup=b -backup-out=bo -lock-timeout=0s -state=s -state-out=so -lock=false "
        "-dry-run a.b a.c"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new fixture per case keeps recorded runs apart. The document is there for the validate
    // case, which has to decode one.
    Fixture f({{"FAKE_VERSION", c.tool_version},
               {"FAKE_VALIDATE_STDOUT", R"({"format_version":"1.0","valid":true})"}});
    EXPECT_FALSE(c.call(*f.tf));
    EXPECT_EQ(f.Runs(), c.runs);
  }
}

// For allow-deferral there are two checks in turn. 1.8.9 fails the minimum of 1.9.0; 1.9.0-beta1
// passes it, so a pre-release counts as its release there, and is then refused as neither an alpha
// nor a dev build. The suffix "devel" does not count as "dev".
TEST(Commands, RefusedBeforeAnyRun) {
  struct Case {
    std::string name;
    std::string tool_version;
    std::function<base::Error(Zarnith&)> call;
    // The whole text is compared: for a version gate, its own sentence followed by the
    // ErrVersionMismatch text, where "-" marks an absent bound.
    std::string message;
  };
  auto w = std::make_shared<StringWriter>();
  const Case cases[] = {
      {"plan json on 0.15.2", "0.15.2", [w](Zarnith& tf) { return tf.PlanJSON(kCtx, w).err; },
       "zarnith plan -json was added in 0.15.3: unexpected version 0.15.2 (min: 0.15.3, max: -)"},
      {"apply json on 0.15.2", "0.15.2", [w](Zarnith& tf) { return tf.ApplyJSON(kCtx, w); },
       "zarnith apply -json was added in 0.15.3: unexpected version 0.15.2 (min: 0.15.3, max: -)"},
      {"init json on 1.8.0", "1.8.0", [w](Zarnith& tf) { return tf.InitJSON(kCtx, w); },
       "zarnith init -json was added in 1.9.0: unexpected version 1.8.0 (min: 1.9.0, max: -)"},
      {"validate on 0.11.0", "0.11.0", [](Zarnith& tf) { return tf.Validate(kCtx).err; },
       "zarnith validate -json was added in 0.12.0: unexpected version 0.11.0 (min: 0.12.0, max: -)"},
      {"init lock option on 1.5.0", "1.5.0", [](Zarnith& tf) { return tf.Init(kCtx, Lock(false)); },
       "-lock, -lock-timeout, -verify-plugins, and -get-plugins options are no longer available as of Zarnith "
       "0.15: unexpected version 1.5.0 (min: -, max: 0.15.0)"},
      {"refresh-only without refresh", "1.9.0",
       [](Zarnith& tf) { return tf.Plan(kCtx, RefreshOnly(true), Refresh(false)).err; },
       "you cannot use refresh=false in refresh-only planning mode"},
      {"refresh-only on 0.15.3", "0.15.3", [](Zarnith& tf) { return tf.Apply(kCtx, RefreshOnly(true)); },
       "refresh-only option was introduced in Zarnith 0.15.4: unexpected version 0.15.3 (min: 0.15.4, max: -)"},
      {"replace on 0.15.1", "0.15.1", [](Zarnith& tf) { return tf.Plan(kCtx, Replace("a.b")).err; },
       "replace option was introduced in Zarnith 0.15.2: unexpected version 0.15.1 (min: 0.15.2, max: -)"},
      {"apply destroy on 0.15.1", "0.15.1", [](Zarnith& tf) { return tf.Apply(kCtx, Destroy(true)); },
       "-destroy option was introduced in Zarnith 0.15.2: unexpected version 0.15.1 (min: 0.15.2, max: -)"},
      {"allow-deferral on 1.8.9", "1.8.9", [](Zarnith& tf) { return tf.Plan(kCtx, AllowDeferral(true)).err; },
       "-allow-deferral is an experimental option introduced in Zarnith 1.9.0: unexpected version 1.8.9 (min: "
       "1.9.0, max: -)"},
      {"allow-deferral on a beta", "1.9.0-beta1",
       [](Zarnith& tf) { return tf.Plan(kCtx, AllowDeferral(true)).err; },
       "-allow-deferral is only available in experimental Zarnith builds: experiments are not enabled in version "
       "1.9.0-beta1, as it's not an alpha or dev build"},
      {"allow-deferral on a devel build", "1.9.0-devel",
       [](Zarnith& tf) { return tf.Apply(kCtx, AllowDeferral(true)); },
       "-allow-deferral is only available in experimental Zarnith builds: experiments are not enabled in version "
       "1.9.0-devel, as it's not an alpha or dev build"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f({{"FAKE_VERSION", c.tool_version}});
    base::Error err = c.call(*f.tf);
    EXPECT_EQ(err.Message(), c.message);
    // Only the version detection ran.
    for (const auto& run : f.Runs()) EXPECT_EQ(run, "version -json");
  }
}

TEST(Commands, GateErrorKeepsTheMismatch) {
  Fixture f({{"FAKE_VERSION", "0.15.2"}});
  auto [changes, err] = f.tf->PlanJSON(kCtx, std::make_shared<StringWriter>());
  EXPECT_FALSE(changes);
  // The mismatch sits inside the gate's error, behind the sentence that names the feature, and a
  // caller can reach it by type without parsing the message.
  const auto* m = base::As<ErrVersionMismatch>(err);
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->Actual, "0.15.2");
  EXPECT_EQ(m->MinInclusive, "0.15.3");
  EXPECT_EQ(m->MaxExclusive, "-");
}

TEST(Commands, AllowDeferralOnExperimentalBuilds) {
  for (std::string v : {"1.9.0-alpha20240501", "1.9.0-dev"}) {
    SCOPED_TRACE(v);
    Fixture f({{"FAKE_VERSION", v}});
    EXPECT_FALSE(f.tf->Plan(kCtx, AllowDeferral(true)).err);
    // Version detection and the plan itself; fatal on another count, since the next line indexes
    // the second run.
    ASSERT_EQ(f.Runs().size(), 2u);
    EXPECT_NE(f.Runs()[1].find(" -allow-deferral"), std::string::npos);
  }
}

// The plan line carries -detailed-exitcode, so status 2 is an answer, changes present, and not a
// failure. Status 0 means no changes and status 1 is an error.
TEST(Commands, PlanExitStatus) {
  struct Case {
    std::string exit;
    bool changes;
    std::string error;
  };
  const Case cases[] = {
      {"0", false, ""},
      {"2", true, ""},
      {"1", false, "exit status 1\nError: broken\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.exit);
    auto w = std::make_shared<StringWriter>();
    // The raw string and the escaped text both hold a backslash and an n, which the fake tool
    // turns into a line feed. Standard error is set for every case but reaches the message only
    // for status 1.
    Fixture f({{"FAKE_PLAN_EXIT", c.exit},
               {"FAKE_PLAN_STDOUT", R"({"type":"a"}\n{"type":"b"}\n)"},
               {"FAKE_PLAN_STDERR", "Error: broken\\n"}});
    auto [changes, err] = f.tf->PlanJSON(kCtx, w);
    EXPECT_EQ(changes, c.changes);
    EXPECT_EQ(err.Message(), c.error.empty() ? "<nil>" : c.error);
    // The writer gets one write per line, line feed included, and gets the lines even when the
    // plan fails.
    EXPECT_EQ(w->Writes(), (std::vector<std::string>{"{\"type\":\"a\"}\n", "{\"type\":\"b\"}\n"}));
  }
}

TEST(Commands, Validate) {
  const std::string invalid =
      R"({"format_version":"1.0","valid":false,"error_count":1,"warning_count":0,"diagnostics":[)"
      R"({"severity":"error","summary":"Unsupported argument","detail":"here"}]})";
  {
    // Status 1 with a readable document is the tool saying that the configuration is invalid, so
    // the call succeeds and the verdict is in out.Valid.
    Fixture f({{"FAKE_VALIDATE_STDOUT", invalid}, {"FAKE_VALIDATE_EXIT", "1"}});
    auto [out, err] = f.tf->Validate(kCtx);
    ASSERT_FALSE(err) << err.Message();
    EXPECT_FALSE(out.Valid);
    EXPECT_EQ(out.ErrorCount, 1);
    ASSERT_EQ(out.Diagnostics.size(), 1u);
    EXPECT_EQ(out.Diagnostics[0].Summary, "Unsupported argument");
  }
  {
    // No JSON with status 1: the run's error, not the decoder's.
    Fixture f({{"FAKE_VALIDATE_STDERR", "boom\\n"}, {"FAKE_VALIDATE_EXIT", "1"}});
    EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "exit status 1\nboom\n");
  }
  {
    // Any other failing status is the run's error even with a document.
    Fixture f({{"FAKE_VALIDATE_STDOUT", invalid}, {"FAKE_VALIDATE_EXIT", "3"}});
    EXPECT_EQ(f.tf->Validate(kCtx).err.Message(), "exit status 3\n");
  }
  {
    // The upper limit is exclusive, so 2.0 itself is refused; the message reports it padded to
    // three parts, as "2.0.0".
    Fixture f({{"FAKE_VALIDATE_STDOUT", R"({"format_version":"2.0"})"}});
    EXPECT_EQ(f.tf->Validate(kCtx).err.Message(),
              "unsupported validation output format version: \"2.0.0\" does not satisfy \">= 0.1, < 2.0\"");
  }
}

TEST(Commands, WorkspaceList) {
  // Lines are trimmed, blank ones dropped and the "*" marker removed: four lines give three names,
  // and the marked one, dev, also becomes current.
  Fixture f({{"FAKE_WORKSPACE_STDOUT", "  default\\n* dev\\n\\n  prod\\n"}});
  auto [names, current, err] = f.tf->WorkspaceList(kCtx);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(names, (std::vector<std::string>{"default", "dev", "prod"}));
  EXPECT_EQ(current, "dev");

  Fixture g({{"FAKE_WORKSPACE_EXIT", "1"}});
  auto r = g.tf->WorkspaceList(kCtx);
  EXPECT_EQ(r.err.Message(), "exit status 1\n");
  EXPECT_TRUE(r.names.empty());
}

TEST(Commands, ReattachProviders) {
  // The dump path depends on the fixture's own directory, so the variable is set after
  // construction; the fake tool then writes the environment it received to that file.
  Fixture f;
  (*f.env)["FAKE_ENV_DUMP"] = f.dir / "env";
  ReattachInfo info{{"example/null", ReattachConfig{"grpc", 5, 42, true, {"unix", "sock"}}}};
  ASSERT_FALSE(f.tf->Apply(kCtx, Reattach(info)));
  const std::string env = testing::ReadFile(f.dir / "env");
  // The reattach data travels in the environment as compact JSON, not on the command line. The
  // final line feed in the search text shows that nothing follows the closing brace in the value.
  EXPECT_NE(env.find("ZN_REATTACH_PROVIDERS={\"example/null\":{\"Protocol\":\"grpc\",\"ProtocolVersion\":5,"
                     "\"Pid\":42,\"Test\":true,\"Addr\":{\"Network\":\"unix\",\"String\":\"sock\"}}}\n"),
            std::string::npos)
      << env;
}

}  // namespace
}  // namespace znexec
