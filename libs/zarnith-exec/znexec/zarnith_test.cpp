#include "libs/zarnith-exec/znexec/zarnith.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/zarnith-exec/znexec/testing/testutil.h"
#include "libs/base/json/json.h"
#include "libs/zarnith-json/log.h"

namespace znexec {
namespace {

using testing::Fixture;
using base::testing::StringWriter;

// The parent of the cancellable contexts that tests below derive.
const base::Context kCtx;

TEST(NewZarnith, Refuses) {
  base::ScratchDir dir;
  EXPECT_EQ(NewZarnith("", "zarnith").err.Message(), "Zarnith cannot be initialised with empty workdir");
  // The directory is checked before the executable path.
  EXPECT_EQ(NewZarnith(dir / "missing", "").err.Message(),
            "error initialising Zarnith with workdir " + (dir / "missing") + ": stat " + (dir / "missing") +
                ": no such file or directory");
  // With a valid directory, the empty executable path is now what gets refused.
  auto [tf, err] = NewZarnith(dir.path(), "");
  ASSERT_NE(base::As<ErrNoSuitableBinary>(err), nullptr);
  EXPECT_EQ(err.Message(),
            "no suitable zarnith binary could be found: the path of a Zarnith executable must be given as the "
            "executable path");
  // The cause stays reachable beneath the typed error, not just as part of its text.
  EXPECT_TRUE(base::Unwrap(err));
}

// Near misses sit among the refused names: ZN_VARIANT lacks the prefix's underscore, and zn_log
// differs only in case.
TEST(SetEnv, RefusesControlledNames) {
  struct Case {
    std::string name;
    bool refused;
  };
  const Case cases[] = {
      {"ZN_VAR_region", true},    {"ZN_VARIANT", false},   {"ZN_CLI_ARGS", true}, {"ZN_CLI_ARGS_plan", true},
      {"ZN_LOG", true},           {"zn_log", false},       {"ZN_WORKSPACE", true}, {"ZN_REATTACH_PROVIDERS", true},
      {"ZN_SKIP_PROVIDER_VERIFY", true}, {"HOME", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture f;
    auto env = std::make_shared<EnvMap>(EnvMap{{c.name, "x"}});
    base::Error err = f.tf->SetEnv(env);
    if (c.refused) {
      ASSERT_NE(base::As<ErrManualEnvVar>(err), nullptr);
      EXPECT_EQ(err.Message(), "manual setting of env var \"" + c.name + "\" detected");
    } else {
      EXPECT_FALSE(err);
    }
  }
  // The result follows the map's sorted order and leaves out A, which the driver does not control.
  EXPECT_EQ(ProhibitedEnv({{"ZN_INPUT", ""}, {"A", ""}, {"ZN_VAR_x", ""}}),
            (std::vector<std::string>{"ZN_INPUT", "ZN_VAR_x"}));
}

// Relies on every entry holding an '=', as BuildEnv's output does. Without one, find returns npos,
// npos + 1 wraps to 0, and the whole entry would become both name and value.
std::map<std::string, std::string> EnvOf(const std::vector<std::string>& entries) {
  std::map<std::string, std::string> m;
  for (const auto& e : entries) m[e.substr(0, e.find('='))] = e.substr(e.find('=') + 1);
  return m;
}

TEST(BuildEnv, ControlsTheChildEnvironment) {
  // The process environment is the base when no map is set.
  setenv("ZN_LOG", "TRACE", 1);
  setenv("ZN_LOG_PATH", "/somewhere", 1);
  setenv("ZN_WORKSPACE", "dev", 1);
  unsetenv("WAYMARK_DISABLE");
  // The padding and the driver's own token test trimming and the dropping of repeats together: the
  // token keeps its first place and is not added again after mine/1.
  setenv("ZN_APPEND_USER_AGENT", "  Quorvane-zarnith-exec/0.24.0 ", 1);
  base::ScratchDir dir;
  // Built directly, because Fixture installs an environment map and the process environment would
  // then not be the base.
  auto [tf, err] = NewZarnith(dir.path(), testing::FakeTool());
  ASSERT_FALSE(err);
  ASSERT_FALSE(tf->SetAppendUserAgent(" mine/1 "));
  auto env = EnvOf(tf->BuildEnv({{"ZN_REATTACH_PROVIDERS", "{}"}}));
  // BuildEnv has copied the values by now. Clearing them before the checks keeps them out of later
  // tests in this process.
  unsetenv("ZN_LOG");
  unsetenv("ZN_LOG_PATH");
  unsetenv("ZN_WORKSPACE");
  unsetenv("ZN_APPEND_USER_AGENT");

  EXPECT_EQ(env.at("ZN_LOG"), "");
  EXPECT_EQ(env.at("ZN_LOG_PATH"), "");
  EXPECT_EQ(env.at("ZN_LOG_CORE"), "");
  EXPECT_EQ(env.at("ZN_LOG_PROVIDER"), "");
  EXPECT_FALSE(env.contains("ZN_WORKSPACE"));
  EXPECT_EQ(env.at("WAYMARK_DISABLE"), "");
  EXPECT_EQ(env.at("ZN_IN_AUTOMATION"), "1");
  EXPECT_EQ(env.at("ZN_APPEND_USER_AGENT"), "Quorvane-zarnith-exec/0.24.0 mine/1");
  EXPECT_EQ(env.at("ZN_REATTACH_PROVIDERS"), "{}");
  EXPECT_FALSE(env.contains("ZN_DISABLE_PLUGIN_TLS"));
  // Variables the driver does not control pass through from the process.
  EXPECT_TRUE(env.contains("PATH"));
}

TEST(BuildEnv, LoggingAndFlags) {
  Fixture f;
  (*f.env)["ZN_APPEND_USER_AGENT"] = "ignored/1";  // set behind SetEnv's back
  (*f.env)["WAYMARK_DISABLE"] = "1";
  // No level is set yet, so the path alone must bring ZN_LOG to TRACE while the core level stays
  // empty.
  EXPECT_FALSE(f.tf->SetLogPath("zn.log"));
  ASSERT_FALSE(f.tf->SetDisablePluginTLS(true));
  auto env = EnvOf(f.tf->BuildEnv({}));
  EXPECT_EQ(env.at("ZN_LOG"), "TRACE");
  EXPECT_EQ(env.at("ZN_LOG_PATH"), "zn.log");
  EXPECT_EQ(env.at("ZN_LOG_CORE"), "");
  EXPECT_EQ(env.at("WAYMARK_DISABLE"), "1");
  EXPECT_EQ(env.at("ZN_DISABLE_PLUGIN_TLS"), "1");
  // The map's ignored/1 is gone, since only the process environment and SetAppendUserAgent feed
  // this value.
  EXPECT_EQ(env.at("ZN_APPEND_USER_AGENT"), "Quorvane-zarnith-exec/0.24.0");

  // A level already set keeps the log path from choosing TRACE.
  Fixture g;
  EXPECT_FALSE(g.tf->SetLogCore("WARN"));
  EXPECT_FALSE(g.tf->SetLogPath("zn.log"));
  auto genv = EnvOf(g.tf->BuildEnv({}));
  EXPECT_EQ(genv.at("ZN_LOG"), "");
  EXPECT_EQ(genv.at("ZN_LOG_CORE"), "WARN");
}

// The two versions lie on opposite sides of both gates: 0.12.0 is too old for log levels but may
// skip provider verification, and 1.0.0 is the reverse. A dash in the message stands for an open
// end of the range.
TEST(Setters, AreGated) {
  Fixture old({{"FAKE_VERSION", "0.12.0"}});
  EXPECT_EQ(old.tf->SetLog("TRACE").Message(), "unexpected version 0.12.0 (min: 0.15.0, max: -)");
  EXPECT_FALSE(old.tf->SetSkipProviderVerify(true));
  Fixture recent({{"FAKE_VERSION", "1.0.0"}});
  EXPECT_EQ(recent.tf->SetSkipProviderVerify(true).Message(), "unexpected version 1.0.0 (min: -, max: 0.13.0)");
  EXPECT_FALSE(recent.tf->SetLogProvider("DEBUG"));
}

// The entries are written into the shared map after the fixture is built, because SetEnv would
// refuse ZN_LOG and ZN_WORKSPACE. This also shows that later changes to the map reach the next
// run.
TEST(Run, ChildSeesTheControlledEnvironment) {
  Fixture f;
  (*f.env)["ZN_LOG"] = "TRACE";
  (*f.env)["ZN_WORKSPACE"] = "dev";
  (*f.env)["FAKE_ENV_DUMP"] = f.dir / "env";
  ASSERT_FALSE(f.tf->StateMv(kCtx, "a", "b"));
  const std::string env = testing::ReadFile(f.dir / "env");
  // The line breaks on both sides pin down a whole entry, so neither ZN_LOG=TRACE nor a longer
  // name ending in ZN_LOG could match.
  EXPECT_NE(env.find("\nZN_LOG=\n"), std::string::npos) << env;
  EXPECT_NE(env.find("\nZN_IN_AUTOMATION=1\n"), std::string::npos);
  EXPECT_EQ(env.find("ZN_WORKSPACE"), std::string::npos);
}

TEST(Run, FailureCarriesTheErrorOutput) {
  auto err_writer = std::make_shared<StringWriter>();
  Fixture f({{"FAKE_STATE_STDERR", "first problem\\nsecond problem\\n"}, {"FAKE_STATE_EXIT", "1"}});
  f.tf->SetStderr(err_writer);
  base::Error err = f.tf->StateMv(kCtx, "a", "b");
  // The exit status comes first on its own line, followed by the captured error output unchanged.
  EXPECT_EQ(err.Message(), "exit status 1\nfirst problem\nsecond problem\n");
  ASSERT_NE(base::As<base::ExitError>(err), nullptr);
  // Capturing for the error message does not take the output away from the driver's writer, which
  // still gets it line by line.
  EXPECT_EQ(err_writer->Writes(), (std::vector<std::string>{"first problem\n", "second problem\n"}));
}

// Both writers get each line before the next one is handed out, with the command's capture ahead
// of the driver's writer. The final c has no line end and must still arrive, as a write of its
// own.
TEST(Run, DeliversWholeLinesCaptureFirst) {
  Fixture f({{"FAKE_WORKSPACE_STDOUT", "a\\nb\\nc"}});
  // One writer as both streams of the driver, and the command's own capture.
  std::vector<std::string> order;
  struct Tagged : Writer {
    std::vector<std::string>* order;
    std::string tag;
    Tagged(std::vector<std::string>* o, std::string t) : order(o), tag(std::move(t)) {}
    base::Result<size_t> Write(std::string_view d) override {
      order->push_back(tag + ":" + std::string(d));
      // Reporting the full length marks the write as complete.
      return d.size();
    }
  };
  f.tf->SetStdout(std::make_shared<Tagged>(&order, "driver"));
  ZarnithCmd cmd = f.tf->BuildZarnithCmd(kCtx, nullptr, {"workspace", "list"});
  cmd.stdout_writer = std::make_shared<Tagged>(&order, "capture");
  ASSERT_FALSE(f.tf->RunZarnithCmd(kCtx, cmd));
  EXPECT_EQ(order, (std::vector<std::string>{"capture:a\n", "driver:a\n", "capture:b\n", "driver:b\n",
                                             "capture:c", "driver:c"}));
  EXPECT_EQ(cmd.exit_code, 0);
}

TEST(Run, EndedContextStartsNothing) {
  Fixture f;
  auto [ctx, cancel] = base::WithCancel(kCtx);
  cancel();
  base::Error err = f.tf->StateMv(ctx, "a", "b");
  // Compared for equality, not searched for with Is: the context's error comes back unwrapped when
  // no child was started.
  EXPECT_EQ(err, base::ContextCanceled);
  EXPECT_TRUE(f.Runs().empty());
}

TEST(Run, MissingExecutable) {
  Fixture f({}, "zarnith-not-on-the-path");
  ZarnithCmd cmd = f.tf->BuildZarnithCmd(kCtx, nullptr, {"workspace", "list"});
  base::Error err = f.tf->RunZarnithCmd(kCtx, cmd);
  EXPECT_TRUE(base::Is(err, base::ErrNotFound)) << err.Message();
  EXPECT_EQ(base::As<CmdErr>(err), nullptr);
  // No child ran, so there is no exit status to report and the code is -1.
  EXPECT_EQ(cmd.exit_code, -1);
}

TEST(Run, CancelEndsASleepingChildWithinTheWaitDelay) {
  testing::WithinSeconds(20, [] {
    // The stand-in ignores the interrupt, so only the kill after the wait
    // delay ends it.
    Fixture f({{"FAKE_STATE_SLEEP", "30"}, {"FAKE_STATE_IGNORE_INT", "1"}});
    ASSERT_FALSE(f.tf->SetWaitDelay(base::kMillisecond * 500));
    // The run should last about 800 ms: 300 ms until the context ends, then the wait delay of 500
    // ms before the kill. The 5 second bound leaves room for a slow machine and is still far below
    // the child's 30 second sleep.
    auto [ctx, cancel] = base::WithTimeout(kCtx, std::chrono::milliseconds(300));
    const auto start = std::chrono::steady_clock::now();
    base::Error err = f.tf->StateMv(ctx, "a", "b");
    cancel();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(5));
    ASSERT_NE(base::As<CmdErr>(err), nullptr) << err.Message();
    // Either context error is reported for a run whose context has ended.
    EXPECT_TRUE(base::Is(err, base::DeadlineExceeded));
    EXPECT_TRUE(base::Is(err, base::ContextCanceled));
  });
}

// A writer's error must fail the run, yet the child's remaining output still has to be read.
TEST(Run, FailingWriterDoesNotHangAndFailsTheRun) {
  testing::WithinSeconds(60, [] {
    struct Refusing : Writer {
      int calls = 0;
      base::Result<size_t> Write(std::string_view) override {
        ++calls;
        return {0, base::Error::New("disk full")};
      }
    };
    auto w = std::make_shared<Refusing>();
    // Far more than a pipe holds: the child would block if the rest were
    // not drained.
    Fixture f({{"FAKE_APPLY_SPAM", "20000"}, {"FAKE_APPLY_STDERR", "note\\n"}});
    base::Error err = f.tf->ApplyJSON(kCtx, w);
    // The writer's error stands where the exit status would, with the captured error output after
    // it.
    EXPECT_EQ(err.Message(), "disk full\nnote\n");
    // After the first refusal the writer is not tried again, however many lines follow.
    EXPECT_EQ(w->calls, 1);
  });
}

TEST(Run, LogMessagesStream) {
  const std::string lines =
      R"({"@level":"info","@message":"Zarnith 1.14.0","@timestamp":"2026-01-02T03:04:05Z","type":"version","zarnith":"1.14.0","ui":"1.2"}\n)"
      R"({"@level":"info","@message":"done","@timestamp":"2026-01-02T03:04:06Z","type":"list_complete","list_complete":{"address":"a","resource_type":"t","total":3}}\n)";
  struct Case {
    std::string name;
    std::string stdout_text;
    std::string exit;
    int stop_after;  // the consumer stops after this many results; 0: never
    std::string spam;  // more output lines than a pipe holds, after the rest
    std::vector<std::string> want;
  };
  // 70000 bytes exceed the line limit of 65536, so this line must end the stream even though valid
  // messages follow.
  const std::string too_long = std::string(70000, 'x') + "\\n";
  // A failure ends the stream with a single end step, and the valid lines after a bad one are not
  // delivered. When the consumer stops, no end step follows. In the undecodable case the n of
  // "not" is taken as the start of null, so the error names the o that comes where a u is
  // expected.
  const Case cases[] = {
      {"two messages", lines, "0", 0, "", {"version Zarnith 1.14.0", "msg done", "end <nil>"}},
      {"failed run", lines, "1", 0, "", {"version Zarnith 1.14.0", "msg done", "end exit status 1\n"}},
      {"undecodable line", "not json\\n" + lines, "0", 0, "20000",
       {"end invalid character 'o' in literal null (expecting 'u')"}},
      {"consumer stops early", lines + "{\"type\":\"log\"}\\n", "0", 1, "20000", {"version Zarnith 1.14.0"}},
      {"line over the limit", too_long + lines, "0", 0, "20000",
       {"end log line longer than the limit of 65536 bytes"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::WithinSeconds(60, [&] {
      Fixture f({{"FAKE_QUERY_STDOUT", c.stdout_text}, {"FAKE_QUERY_EXIT", c.exit}, {"FAKE_QUERY_SPAM", c.spam}});
      auto previous = std::make_shared<StringWriter>();
      f.tf->SetStdout(previous);
      ZarnithCmd cmd = f.tf->BuildZarnithCmd(kCtx, nullptr, {"query", "-json"});
      std::vector<std::string> got;
      f.tf->RunZarnithCmdJSONLog(kCtx, cmd, [&](const NextMessage& m) {
        if (!m.Msg) {
          // An empty error's message reads <nil>, which is why a successful run ends with "end
          // <nil>".
          got.push_back("end " + m.Err.Message());
        } else if (auto* v = dynamic_cast<const znjson::VersionLogMessage*>(m.Msg.get())) {
          got.push_back("version " + v->Message());
        } else {
          got.push_back("msg " + m.Msg->Message());
        }
        // The result just received is already counted: with stop_after at 1, the first call leaves
        // one entry, 1 < 1 is false, and the stream stops.
        return c.stop_after == 0 || static_cast<int>(got.size()) < c.stop_after;
      });
      EXPECT_EQ(got, c.want);
      // The driver's own writer is back in place and saw none of it.
      EXPECT_TRUE(previous->Writes().empty());
    });
  }
}

TEST(Run, OverlongLogLineIsNotGatheredWhole) {
  // The stream hands on at most the limit and its line end at a time, so
  // that an endless line never sits in memory whole.
  Fixture f({{"FAKE_QUERY_STDOUT", std::string(100000, 'x') + "\\n"}});
  ZarnithCmd cmd = f.tf->BuildZarnithCmd(kCtx, nullptr, {"query", "-json"});
  auto capture = std::make_shared<StringWriter>();
  // A writer set on the command sees the raw pieces, which shows how large they were when they
  // were passed on.
  cmd.stdout_writer = capture;
  std::vector<std::string> got;
  f.tf->RunZarnithCmdJSONLog(kCtx, cmd, [&](const NextMessage& m) {
    got.push_back(m.Msg ? "msg" : "end " + m.Err.Message());
    return true;
  });
  EXPECT_EQ(got, std::vector<std::string>{"end log line longer than the limit of 65536 bytes"});
  size_t total = 0;
  for (const auto& w : capture->Writes()) {
    // Two bytes above the limit of 65536, which leaves room for the line end.
    EXPECT_LE(w.size(), 65538u);
    total += w.size();
  }
  // The 100000 letters and the line end all pass through the capture, although the log reader gave
  // up on the line.
  EXPECT_EQ(total, 100001u);
}

// A driver on a tool given as a shell script.
struct ScriptFixture {
  // Declared before the fixture, so it is destroyed after it: the directory with the script
  // outlives the driver that runs it.
  base::ScratchDir bin;
  std::unique_ptr<Fixture> f;
  explicit ScriptFixture(const std::string& body) {
    std::string path = bin / "tool";
    {
      // The inner block closes the file before the tool is started. Until then text may still sit
      // in the stream's buffer, and Linux refuses to execute a file that is open for writing.
      std::ofstream out(path);
      out << "#!/bin/sh\n" << body << "\n";
    }
    // A file created by ofstream is not executable, so the permission has to be added.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    f = std::make_unique<Fixture>(testing::Vars{}, path);
  }
};

TEST(Run, GrandchildHoldingTheOutputDoesNotHoldTheRun) {
  testing::WithinSeconds(60, [] {
    // The tool leaves a process behind that keeps both pipes open.
    ScriptFixture s("sleep 5 & echo started; echo note >&2; exit 0");
    ASSERT_FALSE(s.f->tf->SetWaitDelay(base::kMillisecond * 300));
    auto out = std::make_shared<StringWriter>();
    s.f->tf->SetStdout(out);
    ZarnithCmd cmd = s.f->tf->BuildZarnithCmd(kCtx, nullptr, {"workspace", "list"});
    const auto start = std::chrono::steady_clock::now();
    // The tool itself exited with 0, so giving up on the pipes after the wait delay is not an
    // error.
    EXPECT_FALSE(s.f->tf->RunZarnithCmd(kCtx, cmd));
    // The background sleep holds the pipes for 5 seconds. Returning within 3 shows that the run
    // waited for the 300 ms delay and not for the pipes to close.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(out->Writes(), std::vector<std::string>{"started\n"});
    EXPECT_EQ(cmd.exit_code, 0);
  });
}

TEST(Run, CapturedErrorOutputKeepsItsStartAndEnd) {
  // tr turns three million zero bytes into the letter e, giving a long uniform middle between two
  // recognisable ends.
  ScriptFixture s("printf start >&2; head -c 3000000 /dev/zero | tr '\\0' e >&2; printf end >&2; exit 1");
  ZarnithCmd cmd = s.f->tf->BuildZarnithCmd(kCtx, nullptr, {"workspace", "list"});
  base::Error err = s.f->tf->RunZarnithCmd(kCtx, cmd);
  ASSERT_TRUE(err);
  const std::string text = err.Message();
  // The total is 5 bytes of "start", 3000000 of filler and 3 of "end". What the head and the tail
  // do not keep is cut.
  const size_t cut = 3000008 - kStderrKeepHead - kStderrKeepTail;
  const std::string mark = "\n[... " + std::to_string(cut) + " bytes of standard error cut ...]\n";
  EXPECT_EQ(text.size(), std::string("exit status 1\n").size() + kStderrKeepHead + mark.size() + kStderrKeepTail);
  // "exit status 1" and its line end take 14 characters, and "start" takes 5.
  EXPECT_EQ(text.substr(0, 19), "exit status 1\nstart");
  EXPECT_NE(text.find(mark), std::string::npos);
  // The last filler letter followed by "end" shows that the tail is the true end of the output.
  EXPECT_EQ(text.substr(text.size() - 4), "eend");
}

TEST(HeadTailBuffer, KeepsAllUntilItMustCut) {
  struct Case {
    std::vector<std::string> writes;
    std::string want;
  };
  const Case cases[] = {
      {{"abc", "def"}, "abcdef"},
      {{"abcdefgh"}, "abcdefgh"},
      {{"abcdefghi"}, "abc\n[... 1 bytes of standard error cut ...]\nefghi"},
      {{"ab", "cdefghijklmnopq", "rs", "tu"}, "abc\n[... 13 bytes of standard error cut ...]\nqrstu"},
  };
  for (const auto& c : cases) {
    // Three bytes of head and five of tail hold 8 bytes without a cut. The ninth cuts one:
    // abcdefghi keeps abc and efghi and loses d. In the last case the writes add up to 21 letters,
    // so 13 are cut, and the tail qrstu is put together from three separate writes.
    HeadTailBuffer b(3, 5);
    for (const auto& w : c.writes) b.Append(w);
    EXPECT_EQ(b.String(), c.want);
  }
}

TEST(ParseWorkspaceList, Lines) {
  auto r = ParseWorkspaceList("  default\n* dev\n\n  prod\n* staging");
  // The blank line yields no name, indentation and marker are stripped, and the last line counts
  // without a line end.
  EXPECT_EQ(r.names, (std::vector<std::string>{"default", "dev", "prod", "staging"}));
  EXPECT_EQ(r.current, "staging");  // the last marked one counts
}

}  // namespace
}  // namespace znexec

namespace znexec {
namespace {

TEST(Run, JSONModeKeepsNumberText) {
  // The number has 21 digits, too many for a 64-bit integer and for a double to hold exactly, so
  // only its text can preserve it. The word after the object shows that decoding stops at the
  // first JSON value.
  testing::Fixture f({{"FAKE_SHOW_STDOUT", R"({"outputs":{"big":123456789012345678901}} trailing)"}});
  struct Doc {
    std::map<std::string, base::json::Value> outputs;
    ZN_FIELDS(Doc, ZN_FIELD(outputs, "json:\"outputs\""))
  } doc;
  ZarnithCmd cmd = f.tf->BuildZarnithCmd(kCtx, nullptr, {"show", "-json"});
  ASSERT_FALSE(f.tf->RunZarnithCmdJSON(kCtx, cmd, base::Ref::To(doc)));
  EXPECT_EQ(doc.outputs.at("big").Text(), "123456789012345678901");

  testing::Fixture g({{"FAKE_SHOW_EXIT", "1"}});
  ZarnithCmd failing = g.tf->BuildZarnithCmd(kCtx, nullptr, {"show", "-json"});
  // A failed run reports its exit status and not a decoding error.
  EXPECT_EQ(g.tf->RunZarnithCmdJSON(kCtx, failing, base::Ref::To(doc)).Message(), "exit status 1\n");
}

}  // namespace
}  // namespace znexec

namespace znexec {
namespace {

TEST(Run, CancelInterruptsTheChild) {
  testing::WithinSeconds(20, [] {
    // The default wait delay is a minute: ending sooner shows the interrupt.
    testing::Fixture f({{"FAKE_STATE_SLEEP", "30"}});
    auto [ctx, cancel] = base::WithCancel(kCtx);
    // The thread holds its own copy of the cancel function and fires while the child is asleep.
    std::thread canceller([c = cancel] {
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      c();
    });
    const auto start = std::chrono::steady_clock::now();
    base::Error err = f.tf->StateMv(ctx, "a", "b");
    // Joining is required: destroying a std::thread that is still joinable terminates the process.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    EXPECT_NE(base::As<CmdErr>(err), nullptr) << err.Message();
    EXPECT_TRUE(base::Is(err, base::ContextCanceled));
  });
}

TEST(Version, ConcurrentGatesDetectOnce) {
  testing::Fixture f;
  std::vector<std::thread> ts;
  // Atomic because four threads may add to it at once.
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i) {
    ts.emplace_back([&] {
      if (f.tf->Version(kCtx, false).err) ++failures;
    });
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(failures.load(), 0);
  // Four callers leave a single recorded run: whichever comes first detects the version, and the
  // others share its result.
  EXPECT_EQ(f.Runs(), (std::vector<std::string>{"version -json"}));
}

TEST(Run, LogsTheCommandLine) {
  struct Lines : Printfer {
    std::vector<std::string> lines;
    void Printf(std::string_view format, std::span<const base::FmtArg> args) override {
      // The arguments are only a view of the caller's data, so the text is formed during the call
      // and not kept for later.
      lines.push_back(base::VSprintf(format, args.data(), args.size()));
    }
  };
  auto logger = std::make_shared<Lines>();
  testing::Fixture f;
  f.tf->SetLogger(logger);
  ASSERT_FALSE(f.tf->StateMv(kCtx, "a", "b"));
  // One line per run: StateMv without options starts the tool once, with no version detection
  // beforehand.
  ASSERT_EQ(logger->lines.size(), 1u);
  // No options were passed, so the lock settings shown are the defaults, written out in full on
  // the command line.
  EXPECT_EQ(logger->lines[0], "[INFO] running Zarnith command: " + testing::FakeTool() +
                                  " state mv -no-color -lock-timeout=0s -lock=true a b");
}

}  // namespace
}  // namespace znexec
